// Test-only, Linux: the reference update server in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/filesystem.h"
#include "testing/state_root_sandbox.h"
#include "testing/update_server_handle.h"
#include "tools/release_builder/release_builder.h"
#include "tools/update_server/reference_update_server.h"

namespace testing_support {
namespace {

// Hands one release folder to both the handle and the server it owns, so whatever PutFullRelease
// builds there is what the server was started on. The server runs from construction until
// destruction.
class InProcessServer : public UpdateServerHandle {
 public:
  // A failed start is only recorded as a test failure; the handle still exists afterwards.
  explicit InProcessServer(const std::string& releaseFolder) : m_folder(releaseFolder), m_server(releaseFolder) {
    EXPECT_TRUE(m_server.Start());
  }
  ~InProcessServer() override { m_server.Stop(); }

  std::string Address() const override { return m_server.Address(); }
  std::string ReleaseFolder() const override { return m_folder; }
  std::vector<std::string> RequestTargets() override {
    std::vector<std::string> targets;
    for (const auto& request : m_server.Requests()) targets.push_back(request.target);
    return targets;
  }
  // Writes an old product into installFolder, copies it to the scratch folder, changes the copy,
  // and has BuildRelease make the release in m_folder from the two. installFolder must already end
  // with a separator, because names are appended to it directly; scratchFolder gets one here.
  std::string PutFullRelease(const std::string& installFolder, const std::string& scratchFolder) override {
    constexpr char sep = platform::kPathSeparator;
    WriteTestFile(installFolder + "bin" + sep + "core.dll", "3.5 core");
    WriteTestFile(installFolder + "readme.txt", "3.5 readme");
    WriteTestFile(installFolder + "same.txt", "unchanged");
    // The list spells the path with a backslash even where sep is a slash.
    WriteTestFile(installFolder + "allverx.dat",
                  "bin\\core.dll:3.5.0.4:1:0\r\nreadme.txt:3.5.0.4:1:0\r\nsame.txt:3.5.0.4:1:0\r\nuninst.exe:3.5.0.4:1:0\r\n");
    const std::string product = scratchFolder + sep;
    std::error_code error;
    // The copy has to come before the edits below, so that same.txt is identical on both sides.
    // With the error_code overload a failed copy becomes a test failure instead of an exception.
    std::filesystem::copy(platform::PathFromUtf8(installFolder), platform::PathFromUtf8(product),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    EXPECT_FALSE(error) << error.message();
    // Gives the new product one case of each kind: core.dll grows from 8 to 70000 bytes,
    // readme.txt changes its text, colors.ini is new, and same.txt stays as it was.
    WriteTestFile(product + "bin" + sep + "core.dll", std::string(70000, 'c'));
    WriteTestFile(product + "readme.txt", "3.6 readme");
    WriteTestFile(product + "skin" + sep + "blue" + sep + "colors.ini", "[blue]");
    zentu_tools::ReleaseSpec spec;
    spec.installedFolder = installFolder;
    spec.installedVersion = "3.5.0.4";
    spec.newFolder = product;
    spec.version = "3.6.0.1";
    spec.displayVersion = "3.6 Beta";
    spec.updaterVersion = "1.0.0.1";
    spec.releaseFolder = m_folder;
    zentu_tools::ReleaseReport report;
    std::string failure;
    EXPECT_TRUE(zentu_tools::BuildRelease(spec, report, failure)) << failure;
    return product;
  }

 private:
  const std::string m_folder;
  zentu_tools::ReferenceUpdateServer m_server;
};

}  // namespace

std::unique_ptr<UpdateServerHandle> UpdateServerHandle::Create(const std::string& releaseFolder) {
  return std::make_unique<InProcessServer>(releaseFolder);
}

}  // namespace testing_support
