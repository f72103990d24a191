// The system's desktop: programs started as the shell starts them, pages opened in the
// user's browser.
#include <filesystem>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/ui/open_url.h"
#include "update/ui/update_dlg.h"

namespace {

// The file as the path names it, letter case aside: the product's own names are
// Windows names ("IM.EXE" starts IM.exe), and not every file system ignores the case.
std::string ExistingFileIgnoringCase(const std::string& path) {
  const std::filesystem::path file = platform::PathFromUtf8(path);
  std::error_code error;
  if (std::filesystem::exists(file, error)) return path;
  const std::string wanted = platform::PathToUtf8(file.filename());
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (platform::text::EqualsIgnoreCase(platform::PathToUtf8(entry.path().filename()), wanted))
      return platform::PathToUtf8(entry.path());
  }
  return path;
}

class SystemDesktopImpl : public IDesktop {
 public:
  void StartProgram(const std::string& path) override { platform::StartProgram(ExistingFileIgnoringCase(path), {}); }
  void OpenUrl(const std::string& url) override {
    constexpr int kShowNormal = 1;
    OpenUrlInBrowser(url.c_str(), kShowNormal);
  }
};

}  // namespace

IDesktop& SystemDesktop() {
  static SystemDesktopImpl desktop;
  return desktop;
}
