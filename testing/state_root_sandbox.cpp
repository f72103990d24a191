// Test-only: the per-test machine.
#include "testing/state_root_sandbox.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "platform/state_root.h"
#include "platform/text.h"

namespace testing_support {
namespace {

constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void DeleteSystemKeys() {
  using platform::RegKey;
  using platform::RegRoot;
  // The tests' own keys live under Software\ZENTU of both roots.
  RegKey::DeleteTree(RegRoot::CurrentUser, "Software\\ZENTU");
  RegKey::DeleteTree(RegRoot::LocalMachine, "Software\\ZENTU");
  RegKey::DeleteTree(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoIM");
  RegKey::DeleteTree(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZENTU");
  // What the clean-up after an installation reads or writes: the browser plug-in's
  // registration and the run-time package's uninstall key (a test prefix has neither).
  RegKey::DeleteTree(RegRoot::LocalMachine, "SOFTWARE\\MozillaPlugins\\@zentu.com/KVBrowserProxy");
  RegKey::DeleteTree(RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{F0C3E5D1-1ADE-321E-8167-68EF0DE699A5}");
}

std::string UniqueFolderName() {
  static std::atomic<unsigned> counter{0};  // unique names for sandboxes of one process
  std::random_device seed;
  return "zentu-test-" + std::to_string(seed()) + "-" + std::to_string(counter++);
}

}  // namespace

ScopedStateRoot::ScopedStateRoot(const std::optional<std::string>& root)
    : m_previous(platform::GetEnv(platform::kStateRootVariable)) {
  if (root) platform::SetEnv(platform::kStateRootVariable, *root);
}

ScopedStateRoot::~ScopedStateRoot() {
  if (m_previous) {
    platform::SetEnv(platform::kStateRootVariable, *m_previous);
  } else {
    platform::UnsetEnv(platform::kStateRootVariable);
  }
}

StateRootSandbox::StateRootSandbox() {
  const auto base = std::filesystem::temp_directory_path() / UniqueFolderName();
  std::filesystem::create_directories(base);
  m_root = platform::PathToUtf8(base);
  m_previousRoot = platform::GetEnv(platform::kStateRootVariable);
  platform::SetEnv(platform::kStateRootVariable, m_root);
  platform::text::SetAnsiCodePage(platform::text::kCodePageUtf8);
  // The system's proxy settings (type 0) are the environment's on Linux: a proxy of the
  // machine the tests run on must not stand between them and their loopback servers.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    platform::UnsetEnv(name);
  if (platform::kPathSeparator == '\\') {
    DeleteSystemKeys();
    // The shell's Documents and application data folders of this user move into the
    // sandbox for the test.
    platform::RegKey folders;
    if (folders.Create(platform::RegRoot::CurrentUser, kShellFolders)) {
      for (const auto& [name, relative] : {std::pair{"Personal", "Documents"}, std::pair{"AppData", "AppData"}}) {
        ShellFolder previous;
        previous.value = folders.QueryRaw(name, &previous.type);
        m_previousShellFolders.emplace_back(name, std::move(previous));
        const std::string bytes = platform::text::Utf8ToUtf16LeBytes(Folder(relative), true);
        folders.SetValue(name, platform::kRegExpandSz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      }
    }
  }
}

StateRootSandbox::~StateRootSandbox() {
  if (platform::kPathSeparator == '\\') {
    DeleteSystemKeys();
    platform::RegKey folders;
    if (folders.Open(platform::RegRoot::CurrentUser, kShellFolders)) {
      for (const auto& [name, previous] : m_previousShellFolders) {
        if (previous.value) {
          folders.SetValue(name, previous.type, previous.value->data(),
                           static_cast<std::uint32_t>(previous.value->size()));
        } else {
          folders.DeleteValue(name);
        }
      }
    }
  }
  platform::text::SetAnsiCodePage(0);
  if (m_previousRoot) {
    platform::SetEnv(platform::kStateRootVariable, *m_previousRoot);
  } else {
    platform::UnsetEnv(platform::kStateRootVariable);
  }
  std::error_code ignored;
  std::filesystem::remove_all(platform::PathFromUtf8(m_root), ignored);
}

std::string StateRootSandbox::Folder(const std::string& relative) const {
  std::string path = m_root + platform::kPathSeparator + relative;
  std::filesystem::create_directories(platform::PathFromUtf8(path));
  return path;
}

std::string StateRootSandbox::UseDocumentsFolder(const std::string& relative) const {
  const std::string folder = Folder(relative);
  if (platform::kPathSeparator == '\\') {
    // The constructor keeps the user's own value and gives it back afterwards.
    platform::RegKey folders;
    if (folders.Create(platform::RegRoot::CurrentUser, kShellFolders)) {
      const std::string bytes = platform::text::Utf8ToUtf16LeBytes(folder, true);
      folders.SetValue("Personal", platform::kRegExpandSz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  } else {
    WriteTestFile(m_root + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + folder + "\"\n");
  }
  return folder;
}

std::string WriteTestFile(const std::string& path, const std::string& content) {
  const auto fsPath = platform::PathFromUtf8(path);
  if (fsPath.has_parent_path()) std::filesystem::create_directories(fsPath.parent_path());
  std::FILE* file = platform::OpenFile(path, "wb");
  if (file) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  return path;
}

std::string ReadTestFile(const std::string& path) {
  std::string content;
  platform::ReadWholeFile(path, content);
  return content;
}

}  // namespace testing_support
