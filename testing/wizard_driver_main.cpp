// Test-only, Windows: walks the real wizard dialog of update.exe as a user would and
// saves what the screen shows at each step as PNG files.
//   zentu-wizard-driver <update.exe> <folder for the PNG files> download|failure|install
// The machine must have the product installed (uninstall key) and ZENTU_UPDATE_SERVER
// must name a reference server with a newer product: for "download" one that serves
// every archive, for "failure" one that fails one of them.
//   download: after-notice-4.png (a newer version found), after-notice-7.png (files
//             downloaded); then Cancel.
//   failure:  after-notice-13.png (the failure page), link-normal.png and
//             link-hover.png (the link in its colours, checked: blue, then red under
//             the pointer); then Next (Finish).
//   install:  after-notice-12.png (the installation done, Finish); then the start
//             check box cleared and Finish. The server must offer a release that
//             installs (real cabinets).
//   restored: after-notice-15.png (an installation that failed after its files were
//             extracted, and was restored: the description above the link); then
//             Close. The server must offer a release that installs but has no
//             postsetup.dat.
//   paced:    download-10s.png and download-45s.png, 10 and 45 s after Next, while a
//             large archive arrives slowly (the bar part filled, the speed line); then
//             Cancel once the files are downloaded.
// Exit code 0 when every step was seen, 1 otherwise (the failed step is printed).
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/program_entry.h"
#include "testing/png_file.h"
#include "testing/wizard_window.h"
#include "update/ui/dialog_view.h"
#include "update/util/update_strings.h"

namespace {

using testing_support::WizardWindow;
constexpr auto kPatience = std::chrono::seconds(60);

bool Step(bool passed, const char* what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
  std::fflush(stdout);
  return passed;
}

bool Shot(const WizardWindow& wizard, const std::string& folder, const std::string& name) {
  // Two pictures alike in a row mean the window has finished painting.
  const auto rect = wizard.ScreenRect(0);
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> pixels = WizardWindow::Capture(rect);
  WizardWindow::WaitUntil(
      [&] {
        previous = pixels;
        pixels = WizardWindow::Capture(rect);
        return pixels == previous;
      },
      std::chrono::seconds(5));
  const std::string path = folder + "\\" + name;
  return Step(testing_support::WritePng(path, rect.width, rect.height, pixels), path.c_str());
}

// Pixels of the link's text: pure blue ones and pure red ones.
std::pair<int, int> LinkColors(const WizardWindow& wizard) {
  const std::vector<std::uint8_t> pixels = WizardWindow::Capture(wizard.ScreenRect(kIdLink));
  int blue = 0, red = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
    if (b > 200 && r < 60 && g < 60) ++blue;
    if (r > 200 && b < 60 && g < 60) ++red;
  }
  return {blue, red};
}

// The downloaded page: kStringDownloaded after its version ("...更新文件下载成功！"), Next enabled.
bool WaitForDownloaded(const WizardWindow& wizard) {
  const std::string downloaded = FormatUpdateString(kStringDownloaded, "");
  const std::string tail = downloaded.substr(downloaded.find(')') + 1);
  return WizardWindow::WaitUntil(
      [&] {
        return wizard.IsEnabled(kIdNext) && !wizard.IsVisible(kIdProgress) &&
               wizard.Text(kIdStatus).find(tail) != std::string::npos;
      },
      kPatience);
}

bool Download(const WizardWindow& wizard, const std::string& folder) {
  const bool found = WizardWindow::WaitUntil(
      [&] { return wizard.IsEnabled(kIdNext) && wizard.IsVisible(kIdDescription); }, kPatience);
  if (!Step(found, "notice 4: a newer version, Next enabled")) return false;
  Step(true, wizard.Text(kIdStatus).c_str());
  if (!Shot(wizard, folder, "after-notice-4.png")) return false;
  wizard.Click(kIdNext);
  if (!Step(WaitForDownloaded(wizard), "notice 7: the files downloaded")) return false;
  Step(true, wizard.Text(kIdStatus).c_str());
  if (!Shot(wizard, folder, "after-notice-7.png")) return false;
  wizard.Click(kIdCancel);
  return true;
}

bool Failure(const WizardWindow& wizard, const std::string& folder) {
  const bool found = WizardWindow::WaitUntil([&] { return wizard.IsEnabled(kIdNext); }, kPatience);
  if (!Step(found, "notice 4: Next enabled")) return false;
  wizard.Click(kIdNext);
  const bool failed = WizardWindow::WaitUntil(
      [&] {
        return wizard.IsVisible(kIdLink) && wizard.IsEnabled(kIdNext) &&
               wizard.Text(kIdNext) == LoadUpdateString(kStringFinish);
      },
      kPatience);
  if (!Step(failed, "notice 13: the failure page with the link")) return false;
  Step(true, wizard.Text(kIdStatus).c_str());
  wizard.PointAway();
  if (!Shot(wizard, folder, "after-notice-13.png")) return false;
  const bool blue = WizardWindow::WaitUntil([&] { const auto [b, r] = LinkColors(wizard); return b > 0 && r == 0; },
                                            std::chrono::seconds(10));
  if (!Step(blue, "the link in blue")) return false;
  if (!Shot(wizard, folder, "link-normal.png")) return false;
  wizard.PointAt(kIdLink);
  const bool red = WizardWindow::WaitUntil([&] { const auto [b, r] = LinkColors(wizard); return r > 0 && b == 0; },
                                           std::chrono::seconds(10));
  if (!Step(red, "the link in red under the pointer")) return false;
  if (!Shot(wizard, folder, "link-hover.png")) return false;
  wizard.PointAway();
  const bool back = WizardWindow::WaitUntil([&] { const auto [b, r] = LinkColors(wizard); return b > 0 && r == 0; },
                                            std::chrono::seconds(10));
  if (!Step(back, "the link blue again once the pointer left")) return false;
  wizard.Click(kIdNext);
  return true;
}

bool Install(const WizardWindow& wizard, const std::string& folder) {
  const bool found = WizardWindow::WaitUntil([&] { return wizard.IsEnabled(kIdNext); }, kPatience);
  if (!Step(found, "notice 4: Next enabled")) return false;
  wizard.Click(kIdNext);
  if (!Step(WaitForDownloaded(wizard), "notice 7: the files downloaded")) return false;
  wizard.Click(kIdNext);
  // kStringInstalled after its version: "安装成功，点击“完成”退出升级程序！".
  const std::string done = FormatUpdateString(kStringInstalled, "");
  const bool installed = WizardWindow::WaitUntil(
      [&] {
        return wizard.IsEnabled(kIdNext) && wizard.Text(kIdNext) == LoadUpdateString(kStringFinish) &&
               wizard.Text(kIdStatus).find(done) != std::string::npos;
      },
      kPatience);
  if (!Step(installed, "notice 12: installed, Finish")) return false;
  Step(true, wizard.Text(kIdStatus).c_str());
  wizard.PointAway();
  if (!Shot(wizard, folder, "after-notice-12.png")) return false;
  wizard.Click(kIdStartProduct);  // nothing to start on this machine
  wizard.Click(kIdNext);
  return true;
}

bool Restored(const WizardWindow& wizard, const std::string& folder) {
  const bool found = WizardWindow::WaitUntil([&] { return wizard.IsEnabled(kIdNext); }, kPatience);
  if (!Step(found, "notice 4: Next enabled")) return false;
  wizard.Click(kIdNext);
  if (!Step(WaitForDownloaded(wizard), "notice 7: the files downloaded")) return false;
  wizard.Click(kIdNext);
  const bool restored = WizardWindow::WaitUntil(
      [&] {
        return !wizard.IsVisible(kIdNext) && wizard.IsVisible(kIdDescription) && wizard.IsVisible(kIdLink) &&
               wizard.Text(kIdCancel) == LoadUpdateString(kStringClose);
      },
      kPatience);
  if (!Step(restored, "notice 15: restored, only Close left")) return false;
  const auto description = wizard.ScreenRect(kIdDescription), label = wizard.ScreenRect(kIdLinkLabel);
  if (!Step(label.top >= description.top + description.height, "the link row below the description")) return false;
  wizard.PointAway();
  if (!Shot(wizard, folder, "after-notice-15.png")) return false;
  wizard.Click(kIdCancel);
  return true;
}

bool Paced(const WizardWindow& wizard, const std::string& folder) {
  const bool found = WizardWindow::WaitUntil([&] { return wizard.IsEnabled(kIdNext); }, kPatience);
  if (!Step(found, "notice 4: Next enabled")) return false;
  wizard.Click(kIdNext);
  const auto clicked = std::chrono::steady_clock::now();
  for (const auto& [seconds, name] : {std::pair{10, "download-10s.png"}, std::pair{45, "download-45s.png"}}) {
    std::this_thread::sleep_until(clicked + std::chrono::seconds(seconds));
    if (!Step(wizard.IsVisible(kIdSpeed), "the speed line shown")) return false;
    Step(true, wizard.Text(kIdSpeed).c_str());
    if (!Shot(wizard, folder, name)) return false;
  }
  const bool downloaded = WizardWindow::WaitUntil(
      [&] { return wizard.IsEnabled(kIdNext) && !wizard.IsVisible(kIdProgress); }, std::chrono::seconds(300));
  if (!Step(downloaded, "notice 7: the files downloaded")) return false;
  wizard.Click(kIdCancel);
  return true;
}

}  // namespace

int ProgramMain(std::vector<std::string> args) {
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: zentu-wizard-driver <update.exe> <folder> download|failure|install|restored|paced\n");
    return 2;
  }
  const auto process = platform::StartProgram(args[1], {"uicheck"});
  if (!Step(process.has_value(), "update.exe started")) return 1;
  const auto wizard = WizardWindow::Find(*process, kPatience);
  if (!Step(wizard.has_value(), "the wizard shown")) return 1;
  const bool walked = args[3] == "failure"    ? Failure(*wizard, args[2])
                      : args[3] == "install"  ? Install(*wizard, args[2])
                      : args[3] == "restored" ? Restored(*wizard, args[2])
                      : args[3] == "paced"    ? Paced(*wizard, args[2])
                                              : Download(*wizard, args[2]);
  if (!walked) {
    platform::TerminateProcessById(*process);
    return 1;
  }
  const bool closed = WizardWindow::WaitUntil([&] { return !wizard->Exists(); }, kPatience);
  return Step(closed, "the wizard closed") ? 0 : 1;
}
