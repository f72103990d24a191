// The trust check against a throw-away PKI made at build time (testing/make_test_pki.sh):
// Linux signs a copy of a test program with the appended CMS signature here; Windows
// uses copies signed with osslsigncode at build time.
#include "platform/trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/appended_signature.h"
#include "platform/filesystem.h"
#include "testing/trusted_root_for_test.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#if !defined(_WIN32)
#include "tools/release_builder/code_signing.h"
#endif

namespace {

using testing_support::ReadTestFile;
using testing_support::WriteTestFile;

// Fixtures are found in a trust-fixtures folder next to the test program's own folder entry, so
// the path is taken from that program and not from the working directory.
std::string Fixture(const std::string& name) {
  return platform::PathToUtf8(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-sleeper")).parent_path() /
                              "trust-fixtures" / name);
}

// Each test signs or copies its own program, so damaging one leaves the fixtures and the other
// programs intact.
class TrustTest : public testing_support::SandboxTest {
 protected:
  // A test program signed by the signer ("" for none), copied into the sandbox.
  std::string Program(const std::string& signer) {
    // The counter gives each call its own file, p0.exe, then p1.exe, so a later program in the
    // same test does not overwrite an earlier one.
    const std::string path = m_sandbox.Folder("programs") + platform::kPathSeparator + "p" +
                             std::to_string(m_count++) + ".exe";
#if defined(_WIN32)
    WriteTestFile(path, ReadTestFile(Fixture(signer.empty() ? "unsigned.exe" : "signed-by-" + signer + ".exe")));
#else
    WriteTestFile(path, ReadTestFile(testing_support::ProgramBeside("zentu-test-sleeper")));
    std::string error;
    if (!signer.empty()) {
      // EXPECT and not ASSERT, because ASSERT needs a function returning void. If signing fails,
      // the test is marked failed but still goes on with the path.
      EXPECT_TRUE(zentu_tools::AppendCmsSignature(path, {Fixture(signer + ".key"), Fixture(signer + ".pem")}, error))
          << error;
    }
#endif
    return path;
  }
  // XOR with a nonzero value changes the byte whatever it held. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  static void FlipByte(const std::string& path, std::size_t offset) {
    std::string bytes = ReadTestFile(path);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    WriteTestFile(path, bytes);
  }
  int m_count = 0;
};

TEST_F(TrustTest, OnlyAnIntactFileSignedForCodeUnderAnInstalledRootIsTrusted) {
  struct Case {
    const char* what;
    const char* signer;
    bool tampered;
    bool rootInstalled;
    bool trusted;
  } const cases[] = {
      {"signed, but its root not installed", "trusted-signer", false, false, false},
      {"unsigned", "", false, true, false},
      {"signed under the installed root", "trusted-signer", false, true, true},
      {"tampered after signing", "trusted-signer", true, true, false},
      {"signed under a root nobody installed", "untrusted-signer", false, true, false},
      {"signed for mail, not code", "mail-signer", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = Program(c.signer);
    // The signature sits at the end of the file, so a third of the way in, such as offset 10000 of
    // 30000, hits the signed program as long as the signature takes up less than the other two
    // thirds.
    if (c.tampered) FlipByte(program, std::filesystem::file_size(platform::PathFromUtf8(program)) / 3);
    // Declared inside the loop so that a root installed for one case is gone before the next one
    // starts.
    std::optional<testing_support::TrustedRootForTest> root;
    if (c.rootInstalled) {
      root.emplace(Fixture("trusted-root.pem"));
      // Without the root, the cases that expect a refusal would pass for the wrong reason.
      ASSERT_TRUE(root->Installed());
    }
    const platform::TrustVerdict verdict = platform::CheckFileTrust(program);
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
    EXPECT_FALSE(verdict.reason.empty());
  }
}

// A detached signature over a manifest, made at build time by each test signer, held
// to the pinned publisher: the trusted signer's certificate unless the case pins another.
TEST_F(TrustTest, OnlyThePinnedPublisherUnderAnInstalledRootSignsAManifest) {
  const std::string manifest = ReadTestFile(Fixture("manifest.txt"));
  ASSERT_FALSE(manifest.empty());
  const auto pin = [](const char* who) {
    // A SHA-256 digest is 32 bytes, so 64 hex digits; whatever follows them in the file is cut
    // off.
    return platform::DigestFromHex(ReadTestFile(Fixture(std::string(who) + ".sha256")).substr(0, 64)).value();
  };
  // The last two cases pin the signer's own certificate, so the pin matches and the refusal has to
  // come from the root or the key usage.
  struct Case {
    const char* what;
    const char* signer;
    const char* pinned;
    bool altered;
    bool trusted;
  } const cases[] = {
      {"signed by the pinned publisher", "trusted-signer", "trusted-signer", false, true},
      {"altered after signing", "trusted-signer", "trusted-signer", true, false},
      {"signed by another publisher under the same root", "other-signer", "trusted-signer", false, false},
      {"pinned, but under a root nobody installed", "untrusted-signer", "untrusted-signer", false, false},
      {"pinned, but not allowed to sign code", "mail-signer", "mail-signer", false, false},
  };
  testing_support::TrustedRootForTest root(Fixture("trusted-root.pem"));
  ASSERT_TRUE(root.Installed());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string signature = ReadTestFile(Fixture(std::string("manifest-by-") + c.signer + ".p7s"));
    // An empty signature is refused too, so an empty fixture would let the refusal cases pass
    // without testing them.
    ASSERT_FALSE(signature.empty());
    std::string content = manifest;
    // The length stays the same and one digit changes, so only the digest can reveal it. If the
    // manifest lacks this text, find returns npos and replace throws.
    if (c.altered) content.replace(content.find("3.6.0.1"), 7, "3.6.0.9");
    const platform::TrustVerdict verdict = platform::VerifyPublisherSignature(content, signature, pin(c.pinned));
    EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
    EXPECT_FALSE(verdict.reason.empty());
  }
  // Bytes that are no signature at all, and a signature cut short.
  const std::string signature = ReadTestFile(Fixture("manifest-by-trusted-signer.p7s"));
  // Manifest, pin and root are all the right ones here, which leaves the signature bytes as the
  // only cause for refusal.
  for (const std::string& broken : {std::string(), std::string("not a signature"), signature.substr(0, signature.size() / 2)})
    EXPECT_FALSE(platform::VerifyPublisherSignature(manifest, broken, pin("trusted-signer")).trusted);
}

// Only the tests above change the machine's roots: under Wine the tests of one prefix
// share them, and ctest may run tests side by side.
TEST_F(TrustTest, AMissingFileIsNotTrusted) {
  // No root is installed, since the check must fail before a root could matter.
  EXPECT_FALSE(platform::CheckFileTrust(m_sandbox.Folder("programs") + platform::kPathSeparator + "none.exe").trusted);
}

#if !defined(_WIN32)
TEST_F(TrustTest, ADamagedSignatureOrTrailerIsRefusedWithoutHarm) {
  testing_support::TrustedRootForTest root(Fixture("trusted-root.pem"));
  const std::string program = Program("trusted-signer");
  const std::string signedBytes = ReadTestFile(program);
  const auto parts = platform::FindAppendedSignature(signedBytes);
  ASSERT_TRUE(parts);
  // The file ends with 12 bytes of fields and then the magic text. With 1000 bytes and a magic of
  // 20, the trailer starts at 968 and its length field, at trailer + 8, covers 976 to 979.
  const std::size_t trailer = signedBytes.size() - platform::kAppendedSignatureMagic.size() - 12;
  struct Case {
    const char* what;
    std::size_t offset;
  } const cases[] = {
      {"a byte inside the signature", parts->content.size() + parts->signature.size() / 2},
      {"the signature length", trailer + 9},
      {"the id type", trailer + 2},
      {"the magic text", signedBytes.size() - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the intact bytes first, so that each case has exactly one damaged byte.
    WriteTestFile(program, signedBytes);
    FlipByte(program, c.offset);
    EXPECT_FALSE(platform::CheckFileTrust(program).trusted);
  }
  // A signature that claims more bytes than the file has.
  std::string tooLong = signedBytes;
  // Read with the high byte first, this is 2147483647, far more than the file holds.
  tooLong.replace(trailer + 8, 4, "\x7f\xff\xff\xff", 4);
  WriteTestFile(program, tooLong);
  // On Linux this reason is given only when FindAppendedSignature finds nothing, so the false
  // length is caught before OpenSSL sees any bytes.
  EXPECT_EQ(platform::CheckFileTrust(program).reason, "no signature");
}

TEST_F(TrustTest, ASignedFileIsNotSignedTwice) {
  const std::string program = Program("trusted-signer");
  std::string error;
  // Program has already added the first signature; had that failed, this call could succeed and
  // the test would fail here.
  EXPECT_FALSE(zentu_tools::AppendCmsSignature(program, {Fixture("trusted-signer.key"), Fixture("trusted-signer.pem")},
                                               error));
  EXPECT_NE(error.find("already signed"), std::string::npos);
}
#endif

}  // namespace
