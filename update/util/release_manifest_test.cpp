#include "update/util/release_manifest.h"

#include <gtest/gtest.h>

namespace {

ReleaseManifest Sample() {
  ReleaseManifest manifest;
  manifest.productVersion = "3.6.0.1";
  manifest.updaterVersion = "1.0.0.2";
  manifest.created = *ParseManifestTime("2027-01-01T00:00:00Z");
  manifest.expires = *ParseManifestTime("2027-01-31T12:30:05Z");
  manifest.files["bin\\core.dll.dat"] = {70000, platform::Sha256Of("core")};
  manifest.files["skin\\blue colors.ini.dat"] = {0, platform::Sha256Of("")};
  return manifest;
}

TEST(ReleaseManifestTest, WhatTheBuilderWritesReadsBackTheSame) {
  const std::string text = FormatReleaseManifest(Sample());
  EXPECT_EQ(text.substr(0, text.find("file ")),
            "zentu-release-manifest 1\nproduct 3.6.0.1\nupdater 1.0.0.2\n"
            "created 2027-01-01T00:00:00Z\nexpires 2027-01-31T12:30:05Z\n");
  ReleaseManifest read;
  std::string error;
  ASSERT_TRUE(ParseReleaseManifest(text, read, error)) << error;
  EXPECT_EQ(read.productVersion, "3.6.0.1");
  EXPECT_EQ(read.updaterVersion, "1.0.0.2");
  EXPECT_EQ(read.expires - read.created, 30 * 86400 + 12 * 3600 + 30 * 60 + 5);
  ASSERT_NE(read.Find("bin\\core.dll.dat"), nullptr);
  EXPECT_EQ(read.Find("bin\\core.dll.dat")->size, 70000u);
  EXPECT_EQ(read.Find("bin\\core.dll.dat")->sha256, platform::Sha256Of("core"));
  EXPECT_NE(read.Find("skin\\blue colors.ini.dat"), nullptr);  // a blank inside a name
  // Names match exactly as the updater asks for them.
  EXPECT_EQ(read.Find("bin\\Core.dll.dat"), nullptr);
  EXPECT_EQ(read.Find("bin/core.dll.dat"), nullptr);

  // A release that names no updater version.
  ReleaseManifest noUpdater = Sample();
  noUpdater.updaterVersion.clear();
  ASSERT_TRUE(ParseReleaseManifest(FormatReleaseManifest(noUpdater), read, error)) << error;
  EXPECT_EQ(read.updaterVersion, "");
}

TEST(ReleaseManifestTest, RefusesEveryBreakOfTheFormat) {
  const std::string good = FormatReleaseManifest(Sample());
  const std::string digest = platform::DigestToHex(platform::Sha256Of("x"));
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string head = good.substr(0, good.find("file "));
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } const cases[] = {
      {"empty", "", "line end"},
      {"no line end at its end", good.substr(0, good.size() - 1), "line end"},
      {"another format", replaced("manifest 1", "manifest 2"), "line 1: format \"2\" not supported"},
      {"another header", replaced("zentu-release-manifest", "zentu-release-list"), "line 1:"},
      {"keys out of order", replaced("product 3.6.0.1\nupdater 1.0.0.2", "updater 1.0.0.2\nproduct 3.6.0.1"), "line 2:"},
      {"no product version", replaced("product 3.6.0.1", "product"), "line 2: no product version"},
      {"a carriage return", replaced("3.6.0.1\n", "3.6.0.1\r\n"), "line 2: holds a control character"},
      {"a time without its zone", replaced("2027-01-01T00:00:00Z", "2027-01-01T00:00:00"), "line 4:"},
      {"a day that does not exist", replaced("2027-01-31T12", "2027-02-30T12"), "line 5:"},
      {"an hour that does not exist", replaced("T12:30", "T24:30"), "line 5:"},
      {"expires before it was made", replaced("2027-01-31T12:30:05Z", "2026-12-31T00:00:00Z"), "expires before"},
      {"ends before the files", head.substr(0, head.find("expires")), "line 5: the manifest ends early"},
      {"an unknown line", head + "signer someone\n", "line 6: expected \"file\""},
      {"a negative size", head + "file -1 " + digest + " a.dat\n", "line 6: not a size"},
      {"a size beyond 64 bits", head + "file 18446744073709551616 " + digest + " a.dat\n", "line 6: not a size"},
      {"a short digest", head + "file 1 " + digest.substr(1) + " a.dat\n", "line 6: not a SHA-256 digest"},
      {"no name", head + "file 1 " + digest + "\n", "line 6: a file line without its name"},
      {"a name twice", head + "file 1 " + digest + " a.dat\nfile 2 " + digest + " a.dat\n", "line 7: a second file"},
      {"a line too long", head + "file 1 " + digest + " " + std::string(1000, 'n') + "\n", "line 6: longer than 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseManifest read;
    std::string error;
    EXPECT_FALSE(ParseReleaseManifest(c.text, read, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ReleaseManifestTest, RefusesMoreThanItsLimits) {
  const std::string head = FormatReleaseManifest(Sample()).substr(0, FormatReleaseManifest(Sample()).find("file "));
  const std::string digest = platform::DigestToHex(platform::Sha256Of("x"));
  std::string text = head;
  for (std::size_t i = 0; i <= kReleaseManifestMaxFiles; ++i) text += "file 1 " + digest + " f" + std::to_string(i) + "\n";
  ReleaseManifest read;
  std::string error;
  EXPECT_FALSE(ParseReleaseManifest(text, read, error));
  EXPECT_NE(error.find("more than 65536 files"), std::string::npos) << error;
  // The size is refused before a single line is read.
  text.resize(kReleaseManifestMaxBytes + 1, '\n');
  EXPECT_FALSE(ParseReleaseManifest(text, read, error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

}  // namespace
