// ImageUp end to end against the upload test server: the request on the wire, the
// result texts, and streaming of large files.
#include "lumora/upload_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lumora/image_files.h"
#include "lumora/image_upload.h"
#include "lumora/picture.h"
#include "lumora/prepare_image.h"
#include "testing/lumora_test_support.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "testing/state_root_sandbox.h"

namespace lumora {
namespace {

using lumora_testing::CallImageUp;
using lumora_testing::CallSetValue;

class Upload : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    if (lumora_testing::UploadServerAddress().empty()) FAIL() << "no upload test server: run under scripts/with-test-servers.sh";
    ASSERT_EQ(CImageUpload::Create(m_module, nullptr, kIidILU, reinterpret_cast<void**>(&m_object)), S_OK);
  }
  void TearDown() override {
    if (m_object) m_object->Release();
  }
  std::string Up(const std::string& target, const std::optional<std::string>& picture) {
    return CallImageUp(m_object, lumora_testing::UploadServerHost(), lumora_testing::UploadServerPort(), target, picture,
                       "pic");
  }
  std::string Path(const std::string& name) { return m_folder + "/" + name; }

  platform::com::ServerModule m_module;
  ILU* m_object = nullptr;
  std::string m_folder = m_sandbox.Folder("pictures");
};

constexpr const char* kDelimiter = "-----------------------------7b4a6d158c9";

// The echo: the component's headers, the announced length, and the body as received.
std::string Echo(const std::string& body) {
  return "content-type: multipart/form-data; boundary=---------------------------7b4a6d158c9\n"
         "user-agent: RA_ZORIVUDUZOD\nconnection: close\ncontent-length: " +
         std::to_string(body.size()) + "\n\n" + body;
}

TEST_F(Upload, RequestOnTheWireByteForByte) {
  const std::string filePart = std::string(kDelimiter) +
                               "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"a.gif\"\r\n"
                               "Content-Type: image/gif\r\n\r\n";
  const std::string tail = std::string("\r\n") + kDelimiter + "--\r\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string file;
    std::string fieldParts;
  } cases[] = {
      {"no fields", {}, "GIF89a-bytes", ""},
      {"two fields",
       {{"b", "2"}, {"a", "1"}},
       "GIF89a-bytes",
       std::string(kDelimiter) + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + kDelimiter +
           "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"},
      {"empty file", {}, "", ""},
      {"value with CRLF and quote",
       {{"q", "say \"hi\"\r\nthere"}},
       "x",
       std::string(kDelimiter) + "\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nsay \"hi\"\r\nthere\r\n"},
  };
  for (const auto& c : cases) {
    ILU* object = nullptr;
    ASSERT_EQ(CImageUpload::Create(m_module, nullptr, kIidILU, reinterpret_cast<void**>(&object)), S_OK);
    for (const auto& [key, value] : c.fields) CallSetValue(object, key, value);
    std::ofstream(Path("a.gif"), std::ios::binary) << c.file;
    const std::string body = c.fieldParts + filePart + c.file + tail;
    EXPECT_EQ(CallImageUp(object, lumora_testing::UploadServerHost(), lumora_testing::UploadServerPort(),
                          "/upload/echo-body", Path("a.gif"), "pic"),
              Echo(body))
        << c.name;
    // Announced: head + file + 46.
    EXPECT_EQ(body.size(), c.fieldParts.size() + filePart.size() + c.file.size() + 46) << c.name;
    object->Release();
  }
}

TEST_F(Upload, ResultTexts) {
  lumora_testing::WriteFilled(Path("a.jpg"), 1000);
  lumora_testing::WriteFilled(Path("a.png"), 1000);
  const std::string longName = Path(std::string(1100, 'n') + ".jpg");
  const struct {
    const char* target;
    std::string picture;
    const char* result;
  } cases[] = {
      {"/upload/status-200", Path("a.jpg"), "<html>status 200</html>"},
      {"/upload/status-404", Path("a.jpg"), "<html>status 404</html>"},  // an error page is still the reply
      {"/upload/no-body", Path("a.jpg"), "50"},
      {"/upload/drop", Path("a.jpg"), "0123456789"},      // cut mid-body: the bytes that came
      {"/upload/redirect", Path("a.jpg"), "moved"},       // an upload follows no redirect: its body is the answer
      {"/upload/nul-reply", Path("a.jpg"), "AB"},         // the reply is a text that ends at its NUL
      {"/upload/slow", Path("a.jpg"), "slow reply"},      // read to its end, not to the first pause
      {"/upload/ok", Path("missing.jpg"), "55"},          // preparation's code; the file cannot be sent
      {"/upload/ok", Path("a.png"), "52"},
      {"/upload/ok", longName, "56"},
  };
  for (const auto& c : cases) EXPECT_EQ(Up(c.target, c.picture), c.result) << c.target << " " << c.picture;
  EXPECT_EQ(Up("/upload/ok", std::nullopt), "56");
}

TEST_F(Upload, ReplyIsCutAtTheFirstBreak) {
  // The echo of the fields carries the texts back as the reply.
  const struct {
    const char* key;
    const char* value;
    const char* result;
  } cases[] = {
      {"r", "OK<br>more<br>", "r=OK"},
      {"<br>", "x", ""},  // a reply that begins with the break gives an empty text, not a code
      {"r", "<BR>upper", "r=<BR>upper\npic;a.jpg;image/jpeg;10\n"},
  };
  lumora_testing::WriteFilled(Path("a.jpg"), 10);
  for (const auto& c : cases) {
    ILU* object = nullptr;
    ASSERT_EQ(CImageUpload::Create(m_module, nullptr, kIidILU, reinterpret_cast<void**>(&object)), S_OK);
    CallSetValue(object, c.key, c.value);
    EXPECT_EQ(CallImageUp(object, lumora_testing::UploadServerHost(), lumora_testing::UploadServerPort(),
                          "/upload/echo-parts", Path("a.jpg"), "pic"),
              c.result)
        << c.value;
    object->Release();
  }
}

TEST_F(Upload, TextsEndAtTheirFirstNul) {
  using namespace std::string_literals;
  lumora_testing::WriteFilled(Path("a.jpg"), 10);
  CallSetValue(m_object, "k\0z"s, "v\0w"s);
  // A NUL on the wire would show in the echo (and cut it short there).
  EXPECT_EQ(CallImageUp(m_object, lumora_testing::UploadServerHost() + "\0x"s, lumora_testing::UploadServerPort() + "\0"s + "1",
                        "/upload/echo-parts\0/ok"s, Path("a.jpg") + "\0.png"s, "pic\0ture"s),
            "k=v\npic;a.jpg;image/jpeg;10\n");
}

TEST_F(Upload, RequestTargetGoesOnTheWireAsTheSystemSendsIt) {
  // The echo writes each byte outside printable ASCII as <HH>: blanks go as %20, "#"
  // as given (no fragment is cut), other text in the ANSI code page.
  lumora_testing::WriteFilled(Path("a.jpg"), 10);
  EXPECT_EQ(Up("/upload/a b#c/echo-target", Path("a.jpg")), "/upload/a%20b#c/echo-target");
  EXPECT_EQ(Up("upload/echo-target?q=1 2", Path("a.jpg")), "/upload/echo-target?q=1%202");
  const struct {
    std::uint32_t codePage;
    const char* text;  // UTF-8
    const char* onTheWire;
  } cases[] = {{platform::text::kCodePageGbk, "\xE5\xBC\xA0", "<D5><C5>"}, {platform::text::kCodePage1252, "\xC3\xA9", "<E9>"}};
  std::size_t tried = 0;
  for (const auto& c : cases) {
    // WinINet converts with the system's code page (LumoraRequestTargetInCodePage936
    // runs this under Wine with 936); on Linux the text module's is set here.
    if (platform::kPathSeparator == '\\') {
      if (platform::text::SystemAnsiCodePage() != c.codePage) continue;
    } else {
      platform::text::SetAnsiCodePage(c.codePage);
    }
    ++tried;
    EXPECT_EQ(Up("/upload/" + std::string(c.text) + "/echo-target", Path("a.jpg")),
              "/upload/" + std::string(c.onTheWire) + "/echo-target")
        << c.codePage;
  }
  platform::text::SetAnsiCodePage(0);
  if (tried == 0) GTEST_SKIP() << "the system's ANSI code page is " << platform::text::SystemAnsiCodePage();
}

TEST_F(Upload, NullArgumentsAndUnreachableServers) {
  lumora_testing::WriteFilled(Path("a.jpg"), 10);
  const std::string host = lumora_testing::UploadServerHost(), port = lumora_testing::UploadServerPort();
  EXPECT_EQ(CallImageUp(m_object, std::nullopt, port, "/upload/ok", Path("a.jpg"), "pic"), "51");
  EXPECT_EQ(CallImageUp(m_object, host, std::nullopt, "/upload/ok", Path("a.jpg"), "pic"), "51");
  EXPECT_EQ(CallImageUp(m_object, host, port, std::nullopt, Path("a.jpg"), "pic"), "51");
  // Port 1 on loopback: nothing listens there.
  EXPECT_EQ(CallImageUp(m_object, host, "1", "/upload/ok", Path("a.jpg"), "pic"), "50");
}

TEST_F(Upload, FieldsAreABagThatEveryUploadSends) {
  lumora_testing::WriteFilled(Path("a.jpg"), 3);
  CallSetValue(m_object, "a", "1");
  CallSetValue(m_object, "a", "2");
  CallSetValue(m_object, "A", "3");
  CallSetValue(m_object, "empty", std::nullopt);
  const char* expected = "A=3\na=2\nempty=\npic;a.jpg;image/jpeg;3\n";
  EXPECT_EQ(Up("/upload/echo-parts", Path("a.jpg")), expected);
  EXPECT_EQ(Up("/upload/echo-parts", Path("a.jpg")), expected);
}

TEST_F(Upload, BitmapGoesAsItsJpegWhichIsThenRemoved) {
  lumora_testing::WriteNoiseBmp(Path("pic.bmp"), 40, 30, 1, 50000);
  const std::string reply = Up("/upload/echo-parts", Path("pic.bmp"));
  EXPECT_EQ(reply.rfind("pic;pic_6000.jpg;image/jpeg;", 0), 0u) << reply;
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(Path("pic_6000.jpg"))));
  // A bitmap whose preparation fails goes itself, still as image/jpeg.
  lumora_testing::WriteFilled(Path("bad.bmp"), 300000);
  EXPECT_EQ(Up("/upload/echo-parts", Path("bad.bmp")), "pic;bad.bmp;image/jpeg;300000\n");
}

// The file part of a digest-parts echo: name, filename, content type, size, first
// bytes, digest.
std::vector<std::string> FilePart(const std::string& reply) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : reply.substr(0, reply.find('\n'))) {
    if (c == ';') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

TEST_F(Upload, PicturesAreReadByTheirContentAndSentAsTheirNameSays) {
  // A JPEG named .gif, from a noisy bitmap.
  lumora_testing::WriteNoiseBmp(Path("noise.bmp"), 700, 700);
  {
    ImagingScope imaging;
    ASSERT_TRUE(Picture::Decode(Path("noise.bmp"))->SaveAs(Path("jpeg.gif"), kMimeJpeg));
  }
  ASSERT_GT(GetFileSizeOf(Path("jpeg.gif")), kSizeLimit);
  lumora_testing::WriteNoisePng(Path("png.bmp"), 300, 200);   // 180,000 bytes: converted
  lumora_testing::WriteNoisePng(Path("png.jpg"), 840, 840);   // 2.1 MB: reduced
  lumora_testing::WriteNoiseTiff(Path("tiff.bmp"), 300, 200);
  lumora_testing::WriteNoiseTiff(Path("tiff.jpg"), 840, 840);
  const struct {
    const char* name;
    const char* type;
    const char* head;
  } cases[] = {
      {"png.bmp", "image/jpeg", "FFD8FF"},  {"png.jpg", "image/jpeg", "FFD8FF"},  {"tiff.bmp", "image/jpeg", "FFD8FF"},
      {"tiff.jpg", "image/jpeg", "FFD8FF"}, {"jpeg.gif", "image/gif", "474946"},
  };
  for (const auto& c : cases) {
    const std::string reply = Up("/upload/digest-parts", Path(c.name));
    const auto part = FilePart(reply);
    ASSERT_EQ(part.size(), 6u) << c.name << ": " << reply;
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    EXPECT_EQ(part[1].rfind(base + "_", 0), 0u) << c.name << ": " << reply;  // the temporary file went
    EXPECT_EQ(part[2], c.type) << c.name;
    EXPECT_LE(std::stoll(part[3]), kSizeLimit) << c.name;
    EXPECT_EQ(part[4], c.head) << c.name;
  }
}

TEST_F(Upload, ADamagedGifGoesUnchangedEvenAfterAnotherPicture) {
  // A picture first, so that its pixels lie in freed memory when the GIF is decoded.
  lumora_testing::WriteNoiseBmp(Path("noise.bmp"), 700, 700);
  ASSERT_EQ(FilePart(Up("/upload/digest-parts", Path("noise.bmp"))).size(), 6u);
  // 512 × 512, its LZW data broken at once, 210,000 bytes: none of its rows decodes, so
  // it is no picture and goes as it is, byte for byte.
  const std::string gif = lumora_testing::DamagedGif(512, 512, 210000);
  std::ofstream(platform::PathFromUtf8(Path("d.gif")), std::ios::binary) << gif;
  EXPECT_EQ(Up("/upload/digest-parts", Path("d.gif")), "pic;d.gif;image/gif;210000;474946;" +
                                                           lumora_testing::Fnv1aText(gif) + "\n");
}

TEST_F(Upload, CallsOfTwoObjectsOnTwoThreadsKeepTheirOwnResults) {
  lumora_testing::WriteFilled(Path("a.jpg"), 10);
  // One object per thread, as the apartment model has it; the outcomes differ by stage.
  auto run = [this](std::optional<std::string> server, std::string picture, std::vector<std::string>& results) {
    ILU* object = nullptr;
    if (CImageUpload::Create(m_module, nullptr, kIidILU, reinterpret_cast<void**>(&object)) != S_OK) return;
    for (int i = 0; i < 20; ++i)
      results.push_back(CallImageUp(object, server, lumora_testing::UploadServerPort(), "/upload/no-body", picture, "pic"));
    object->Release();
  };
  std::vector<std::string> first, second;
  std::thread a(run, std::nullopt, Path("a.jpg"), std::ref(first));
  std::thread b(run, lumora_testing::UploadServerHost(), Path("missing.jpg"), std::ref(second));
  a.join();
  b.join();
  EXPECT_EQ(first, std::vector<std::string>(20, "51"));
  EXPECT_EQ(second, std::vector<std::string>(20, "55"));
}

TEST_F(Upload, PortTextGivesItsLeadingDigits) {
  const struct {
    const char* text;
    std::uint16_t port;
  } cases[] = {{"8080", 8080}, {"8080abc", 8080}, {"abc", 0}, {"", 0}, {"65536", 0}, {"70000", 4464}};
  for (const auto& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
}

// Peak resident memory of this process in KiB, reset first when asked (Linux only; not
// under ThreadSanitizer, whose shadow of every touched byte is resident too).
std::optional<long> PeakResidentKib(bool reset) {
#if defined(__SANITIZE_THREAD__)
  return std::nullopt;
#endif
  if (platform::kPathSeparator != '/') return std::nullopt;
  if (reset) {
    std::ofstream clear("/proc/self/clear_refs");
    if (!clear) return std::nullopt;
    clear << "5";
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return std::nullopt;
}

TEST_F(Upload, HundredMegabyteFileStreamsThrough) {
  const std::uint64_t size = 100ull * 1024 * 1024;
  lumora_testing::WriteFilled(Path("huge.jpg"), size, '\0');
  const auto before = PeakResidentKib(true);
  // Not a picture: its preparation fails and it is sent unchanged, every byte of it.
  const std::uint64_t head = std::string(kDelimiter).size() + 2 +
                             std::string("Content-Disposition: form-data; name=\"pic\"; filename=\"huge.jpg\"\r\n").size() +
                             std::string("Content-Type: image/jpeg\r\n\r\n").size();
  EXPECT_EQ(Up("/upload/count", Path("huge.jpg")), std::to_string(head + size + 46) + " bytes");
  const auto after = PeakResidentKib(false);
  if (before && after) {
    // The body is streamed: the process grows by its buffers only, not by the file.
    EXPECT_LT(*after - *before, 16 * 1024) << "peak grew by " << (*after - *before) << " KiB";
    std::printf("peak resident memory grew by %ld KiB for a 100 MiB upload\n", *after - *before);
  }
}

}  // namespace
}  // namespace lumora
