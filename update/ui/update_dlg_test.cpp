/*
 * Runs the wizard dialog on an engine working on a sandboxed machine, and compares what it leaves
 * in a recording view and a recording desktop with the expected texts, control states and calls.
 * The fixture starts a run first and then builds the dialog on that run's engine, so a new run
 * needs a new dialog. Most tests pass notices straight to OnNotice; the button test instead lets
 * the engine raise them and presses the buttons inside its call. No hand-over is given, so
 * everything happens on the calling thread. Two further tests check the transfer and terminal text
 * functions without an engine.
 */
#include "update/ui/terminal_text.h"
#include "update/ui/transfer_text.h"
#include "update/ui/update_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/filesystem.h"
#include "testing/engine_runs.h"
#include "update/ui/dialog_model.h"
#include "update/util/update_strings.h"

namespace {

// Keeps the requests in one list in call order, so a test can check the order as well as the
// addresses, and an empty list means nothing was started or opened.
class RecordingDesktop : public IDesktop {
 public:
  void StartProgram(const std::string& path) override { m_calls.push_back("start " + path); }
  void OpenUrl(const std::string& url) override { m_calls.push_back("open " + url); }
  std::vector<std::string> m_calls;
};

// The recording view: the dialog model itself, read after each notice.
using RecordingView = CDialogModel;

std::string S(UpdateStringId id) { return LoadUpdateString(id); }

// The server's answer: product 3.6.0.1, shown as "3.6", against the installed 3.5.0.4.
const std::string kNewerAnswer = "im:3.6.0.1\r\nDisplayVersion:3.6\r\n";
const std::string kNothingNewer = "im:3.5.0.4\r\nDisplayVersion:3.5\r\n";

// A download of product 3.6.0.1 ("3.6") that an earlier run kept: `rows` files, the
// first `downloaded` of them downloaded.
UpdateStatusData Kept(int rows, int downloaded, std::int32_t automatic = 0) {
  UpdateStatusData status;
  status.automatic = automatic;
  status.serverVersion = "3.6.0.1";
  status.displayVersion = "3.6";
  // The count is stored apart from the row flags set below, so `downloaded` must not exceed
  // `rows`, or the two would disagree.
  status.downloadedCount = downloaded;
  for (int i = 0; i < rows; ++i) {
    CDataFile row;
    row.SetName("file" + std::to_string(i + 1) + ".txt");
    row.SetVersion("3.6.0.1");
    // With Kept(40, 10) the indexes 0 to 9 are flagged, that is file1.txt to file10.txt; the other
    // 30 rows stay to be downloaded.
    if (i < downloaded) row.m_flags |= CDataFile::kFlagDownloaded;
    status.rows.push_back(row);
  }
  return status;
}

// The run that most notices arrive in: the wizard ("uicheck") of installation 3.5.0.4,
// offered 3.6.0.1, with 10 of 40 files downloaded by an earlier run.
testing_support::RunSetup Downloading() {
  testing_support::RunSetup setup;
  setup.versionAnswer = kNewerAnswer;
  // 10 of 40 gives the 25 percent and the bar position 10 that the FileDownloaded row expects, and
  // it is incomplete, so an install request on it is refused.
  setup.kept = Kept(40, 10);
  return setup;
}

// A dialog on the engine of a run of the program on a sandboxed machine.
class UpdateDlgTest : public testing_support::EngineRunTest {
 protected:
  // Each test begins with a dialog on this run; a test that needs another run calls StartDialog
  // again, or drops m_dialog and builds its own.
  UpdateDlgTest() { StartDialog(Downloading()); }
  // The dialog holds a reference to the engine, so it goes before the base class takes the run
  // down.
  ~UpdateDlgTest() override { m_dialog.reset(); }

  // A new run, and a new dialog on its engine.
  void StartDialog(const testing_support::RunSetup& setup) {
    // The old dialog refers to the engine of the previous run, so it is dropped before StartRun
    // replaces that engine.
    m_dialog.reset();
    StartRun(setup);
    // The view and the desktop are shared by all dialogs a test starts this way, so calls recorded
    // under an earlier dialog stay in the list.
    m_dialog = std::make_unique<CUpdateDlg>(*m_engine, m_view, nullptr, m_desktop);
    m_dialog->OnInitDialog();
  }
  // The folder and the file name are joined as they are, so m_installFolder must already end in a
  // separator.
  std::string StartProgram() const { return "start " + m_installFolder + "IM.EXE"; }

  RecordingView m_view;
  RecordingDesktop m_desktop;
  // Declared after the view and the desktop it refers to, so it is destroyed before them.
  std::unique_ptr<CUpdateDlg> m_dialog;
};

// The install request before a notice: the archives of the first rows there; the
// product's file of the next one held open, or its archive missing.
struct Installation {
  std::size_t archives;
  bool fileInUse;
};

// What a notice leaves in the controls. Controls not named in `shown` are hidden.
struct NoticeRow {
  const char* name;
  // For some codes the first value is the address of a text, which must stay valid until the row
  // has run.
  UpdateNotice notice;
  // How the run differs from Downloading(), and which installation it ran before the notice.
  std::function<void(testing_support::RunSetup&, std::optional<Installation>&)> arrange;
  std::string status;
  std::string title, step;
  std::set<int> shown;
  bool nextEnabled, cancelEnabled;
  std::string nextText, cancelText, labelText, description;
  // The bar counts files, not percent: its upper end is 40 once a notice has set it from the list,
  // and 100 before that.
  int progressHigh, progressPosition;
  bool dialogVisible, destroyed;
  std::vector<std::string> desktop;
};

// Sends one notice per row to a dialog that has only been initialised. Whatever the notice doesn't
// touch must therefore still hold its initial value, which is how the rows also catch a change too
// many.
TEST_F(UpdateDlgTest, EachNoticeLeavesTheControlsAsTheTableSays) {
  const std::string checkTitle = S(kStringCheckTitle), checkStep = S(kStringCheckStep);
  const std::string downloadTitle = S(kStringDownloadTitle), downloadStep = S(kStringDownloadStep);
  const std::string installTitle = S(kStringInstallTitle), installStep = S(kStringInstallStep);
  // The controls that are visible after OnInitDialog alone.
  const std::set<int> base = {kIdNext, kIdCancel, kIdStatus};
  // Works on a copy, so one row's additions don't reach the next: with({kIdProgress}) gives four
  // ids while base keeps three.
  const auto with = [&base](std::initializer_list<int> more) {
    std::set<int> ids = base;
    ids.insert(more);
    return ids;
  };
  // The texts the controls hold until a notice replaces them; a row that expects them says that
  // its notice left the control alone.
  const std::string next = "下一步", cancel = "取消", label = "下载速度慢？请到官网下载：", none = "Description";
  // The FileExtracted rows carry the address of these characters in the notice, so this string
  // must outlive the loop and stay unchanged.
  const std::string fileText = "/product/bin/core.dll";
  using Setup = testing_support::RunSetup;
  using Install = std::optional<Installation>;
  const auto noArrange = [](Setup&, Install&) {};
  // Without a window: an automatic run, or a download that one kept.
  const auto automatic = [](Setup& s, Install&) {
    s.mode = "check";
    // Relies on Downloading() having filled `kept`; a row that clears it must not use this
    // arrangement.
    s.kept->automatic = 1;
  };
  // Seven of forty files extracted, the eighth's archive missing.
  const auto sevenExtracted = [](Setup& s, Install& i) {
    // The list must be fully downloaded, since an incomplete one is refused before anything is
    // extracted. The seven files then extracted are the bar position 7 in the FileExtracted rows.
    s.kept = Kept(40, 40);
    i = Installation{7, false};
  };
  // The values follow the field order of NoticeRow. Since a row sends a single notice,
  // combinations appear that a full run would not show: FileDownloaded moves the bar to 10 while
  // its upper end is still 100, because only ListReady and Installing set it to the 40 files. The
  // same code can also end differently by arrangement: CheckDone with nothing newer leaves the
  // dialog open in the wizard, destroys it in mode "check", and in mode "update" destroys it after
  // starting the product.
  const std::vector<NoticeRow> rows = {
      {"None: nothing", {kNoticeNone, 0, 0}, noArrange, "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"Started: start", {kNoticeStarted, 0, 0}, noArrange, "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"Checking: checking", {kNoticeChecking, 0, 0}, noArrange, S(kStringChecking), checkTitle, checkStep, base, false, true, next, cancel, label, none, 100, 0, true, false, {}},
      {"Checking: checking, no window", {kNoticeChecking, 0, 0}, automatic,
       S(kStringChecking), checkTitle, checkStep, base, false, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"Unused3: nothing", {kNoticeUnused3, 0, 0}, noArrange, "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"CheckDone: newer product", {kNoticeCheckDone, 0, 0}, noArrange, FormatUpdateString(kStringNewVersion, "3.6", "3.6.0.1"), checkTitle, "",
       with({kIdDescription}), true, true, next, cancel, label, S(kStringDownloadPrompt), 100, 0, false, false, {}},
      {"CheckDone: newer updater", {kNoticeCheckDone, 0, 0}, [](Setup& s, Install&) { s.kept->serverUpdaterVersion = "9"; },
       "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, true, {}},
      {"CheckDone: nothing newer", {kNoticeCheckDone, 0, 0}, [&](Setup& s, Install&) { s.versionAnswer = kNothingNewer; },
       S(kStringUpToDate), checkTitle, "", base, true, true, S(kStringFinish), cancel, label, none, 100, 0, false, false, {}},
      {"CheckDone: nothing newer, no window", {kNoticeCheckDone, 0, 0}, [&](Setup& s, Install&) { s.versionAnswer = kNothingNewer; s.mode = "check"; },
       S(kStringUpToDate), checkTitle, "", base, true, true, S(kStringFinish), cancel, label, none, 100, 0, false, true, {}},
      {"CheckDone: up to date in mode update", {kNoticeCheckDone, 0, 0},
       [&](Setup& s, Install&) { s.versionAnswer = kNothingNewer; s.mode = "update"; },
       "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, true, {StartProgram()}},
      {"ListReady: downloading", {kNoticeListReady, 0, 0}, noArrange, S(kStringDownloading), downloadTitle, downloadStep, with({kIdProgress, kIdLinkLabel, kIdLink}),
       false, false, next, cancel, label, none, 40, 0, false, false, {}},
      {"FileDownloaded: one file", {kNoticeFileDownloaded, 0, 0}, noArrange, "正在下载更新文件: 40，已下载: 10(%25)", checkTitle, "", base, true, true,
       next, cancel, label, none, 100, 10, false, false, {}},
      {"ReadyToInstall: downloaded", {kNoticeReadyToInstall, 0, 0}, noArrange, FormatUpdateString(kStringDownloaded, "3.6"), downloadTitle, downloadStep, with({kIdDescription}),
       true, true, next, cancel, label, S(kStringInstallPrompt), 100, 0, true, false, {}},
      {"Installing: installing", {kNoticeInstalling, 0, 0}, noArrange, FormatUpdateString(kStringInstalling, "3.6"), installTitle, installStep, with({kIdProgress}),
       false, false, next, cancel, label, none, 40, 0, true, false, {}},
      {"Unused9: nothing", {kNoticeUnused9, 0, 0}, noArrange, "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"FileExtracted: extracted", {kNoticeFileExtracted, reinterpret_cast<std::uintptr_t>(fileText.c_str()), 1}, sevenExtracted,
       FormatUpdateString(kStringExtractResult, fileText.c_str(), S(kStringResultSucceeded).c_str()), checkTitle, "", base, true, true, next, cancel, label, none, 100, 7, false, false, {}},
      {"FileExtracted: failed", {kNoticeFileExtracted, reinterpret_cast<std::uintptr_t>(fileText.c_str()), 0}, sevenExtracted,
       FormatUpdateString(kStringExtractResult, fileText.c_str(), S(kStringResultFailed).c_str()), checkTitle, "", base, true, true, next, cancel, label, none, 100, 7, false, false, {}},
      {"ProgressText: text", {kNoticeProgressText, reinterpret_cast<std::uintptr_t>("working"), 0}, noArrange, "working", checkTitle, "", base,
       true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"ProgressText: no text", {kNoticeProgressText, 0, 0}, noArrange, "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, false, {}},
      {"Installed: installed", {kNoticeInstalled, 0, 0}, noArrange, FormatUpdateString(kStringInstalled, "3.6"), checkTitle, "",
       with({kIdShowDetails, kIdStartProduct}), true, false, S(kStringFinish), cancel, label, none, 100, 0, false, false, {}},
      {"Failed: failed", {kNoticeFailed, 0, 0}, noArrange, FormatUpdateString(kStringUpdateFailed, "3.6"), checkTitle, "", with({kIdLinkLabel, kIdLink}),
       true, true, S(kStringFinish), cancel, S(kStringWebSiteLabel), none, 100, 0, false, false, {}},
      {"Failed: failed, no window", {kNoticeFailed, 0, 0}, automatic,
       "Progress...", checkTitle, "", base, true, true, next, cancel, label, none, 100, 0, false, true, {}},
      {"Failed: failed, no window, shown on request", {kNoticeFailed, 1, 0}, automatic,
       FormatUpdateString(kStringUpdateFailed, "3.6"), checkTitle, "", with({kIdLinkLabel, kIdLink}), true, true, S(kStringFinish), cancel, S(kStringWebSiteLabel), none, 100, 0, false, false, {}},
      {"Recovering: recovering", {kNoticeRecovering, 0, 0}, noArrange, FormatUpdateString(kStringRestoring, "3.6"), checkTitle, "", with({kIdLinkLabel, kIdLink}),
       false, false, S(kStringFinish), cancel, S(kStringWebSiteLabel), none, 100, 0, false, false, {}},
      {"Recovered: recovered", {kNoticeRecovered, 0, 0}, noArrange, FormatUpdateString(kStringUpdateFailed, "3.6"), checkTitle, "",
       {kIdCancel, kIdStatus, kIdLinkLabel, kIdLink, kIdDescription}, true, true, next, S(kStringClose), S(kStringWebSiteLabel), S(kStringOldVersionUsable), 100, 0, false, false, {}},
      // The installation gave up on a file that another program held.
      {"Recovered: recovered, with a failure text", {kNoticeRecovered, 0, 0},
       [](Setup& s, Install& i) {
         // Again a complete download, so that the installation gets as far as the held file. The
         // failure text it leaves replaces kStringOldVersionUsable, which the row above expects
         // when no installation ran.
         s.kept = Kept(40, 40);
         i = Installation{7, true};
       },
       FormatUpdateString(kStringUpdateFailed, "3.6"), checkTitle, "",
       {kIdCancel, kIdStatus, kIdLinkLabel, kIdLink, kIdDescription}, true, true, next, S(kStringClose), S(kStringWebSiteLabel),
       S(kStringRetriesExhausted), 100, 0, false, false, {}},
  };
  for (const NoticeRow& row : rows) {
    // Adds the row's name to each failure message, as the checks below are the same lines for all
    // rows.
    SCOPED_TRACE(row.name);
    // Made anew for each row, so what one arrangement changes doesn't carry over.
    testing_support::RunSetup setup = Downloading();
    std::optional<Installation> installation;
    row.arrange(setup, installation);
    // The fixture's dialog refers to the engine that StartRun is about to replace; the loop uses
    // its own dialog instead.
    m_dialog.reset();
    StartRun(setup);
    // Runs before the dialog exists, so the view shows the effect of the row's notice only, while
    // the engine already holds the counts and the failure text.
    if (installation) InstallLoaded(installation->archives, installation->fileInUse);
    RecordingView view;
    RecordingDesktop desktop;
    // Declared after the view and the desktop, so it is destroyed before them at the end of the
    // pass.
    CUpdateDlg dialog(*m_engine, view, nullptr, desktop);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.OnNotice(row.notice), 0);

    EXPECT_EQ(view.Control(kIdStatus).text, row.status);
    EXPECT_EQ(view.Title(), row.title);
    EXPECT_EQ(view.Step(), row.step);
    std::set<int> shown;
    // Goes through all ids of the model and compares the whole set, so a control wrongly left
    // visible fails as well as a missing one.
    for (const int id : CDialogModel::ControlIds())
      if (view.Control(id).visible) shown.insert(id);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(view.Control(kIdNext).enabled, row.nextEnabled);
    EXPECT_EQ(view.Control(kIdCancel).enabled, row.cancelEnabled);
    EXPECT_EQ(view.Control(kIdNext).text, row.nextText);
    EXPECT_EQ(view.Control(kIdCancel).text, row.cancelText);
    EXPECT_EQ(view.Control(kIdLinkLabel).text, row.labelText);
    EXPECT_EQ(view.Control(kIdDescription).text, row.description);
    EXPECT_EQ(view.ProgressHigh(), row.progressHigh);
    EXPECT_EQ(view.ProgressPosition(), row.progressPosition);
    // The start box is expected to be checked by the Installed notice and to be unchecked after
    // all the others.
    EXPECT_EQ(view.Control(kIdStartProduct).checked, row.notice.code == kNoticeInstalled);
    EXPECT_EQ(view.IsDialogVisible(), row.dialogVisible);
    EXPECT_EQ(view.IsDestroyed(), row.destroyed);
    // The dialog keeps its own flag, which Notify reads, so it has to agree with the view's.
    EXPECT_EQ(dialog.IsDestroyed(), row.destroyed);
    EXPECT_EQ(desktop.m_calls, row.desktop);
  }
}

// The percent is done * 100 / total in whole numbers: 2 of 3 is 66.67 and shows as 66. An empty
// list shows 0 instead of dividing by zero. The bar gets the number of files, not the percent.
TEST_F(UpdateDlgTest, TheDownloadPercentIsTruncatedAndZeroForAnEmptyList) {
  for (const auto& [total, done, text] : std::vector<std::tuple<int, int, std::string>>{
           {40, 10, "正在下载更新文件: 40，已下载: 10(%25)"},
           {3, 2, "正在下载更新文件: 3，已下载: 2(%66)"},
           {0, 0, "正在下载更新文件: 0，已下载: 0(%0)"}}) {
    testing_support::RunSetup setup = Downloading();
    setup.kept = Kept(total, done);
    StartDialog(setup);
    // Both values of the notice are 0; the counts in the text come from the engine's kept list.
    m_dialog->OnNotice({kNoticeFileDownloaded, 0, 0});
    EXPECT_EQ(m_view.Control(kIdStatus).text, text);
    EXPECT_EQ(m_view.ProgressPosition(), done);
  }
}

TEST_F(UpdateDlgTest, ProgressInsideAFileMovesTheBarAndShowsSpeedOnItsOwnLine) {
  testing_support::RunSetup setup = Downloading();
  // No file is finished, so the bar position stays 0 and movement can only come from the part
  // inside the first file.
  setup.kept = Kept(40, 0);
  StartDialog(setup);
  m_dialog->OnNotice({kNoticeListReady, 0, 0});
  m_dialog->OnNotice({kNoticeFileDownloaded, 0, 0});
  // Taken after FileDownloaded wrote it, to show below that progress inside a file does not
  // overwrite it.
  const std::string status = m_view.Control(kIdStatus).text;
  DownloadProgress progress;
  progress.fileNumber = 1;
  progress.fileCount = 40;
  progress.fileBytes = 298 * 1024 * 1024;
  progress.fileLength = 500 * 1024 * 1024;
  // 200 KB is 0.195 MB, so the rate is 6.195 MB and is shown rounded as 6.2.
  progress.bytesPerSecond = 6 * 1024 * 1024 + 200 * 1024;
  progress.secondsLeft = 80;
  // The notice carries only the address of the local struct, which is enough because the call
  // returns after the notice was handled.
  m_dialog->OnNotice({kNoticeDownloadProgress, reinterpret_cast<std::uintptr_t>(&progress), 0});
  EXPECT_EQ(m_view.ProgressPosition(), 0);
  // The part of the current file in thousandths: 298 / 500 = 0.596, so 596.
  EXPECT_EQ(m_view.ProgressPartial(), 596);
  EXPECT_EQ(m_view.Control(kIdStatus).text, status);  // the Part's status line stays as it was
  EXPECT_TRUE(m_view.Control(kIdSpeed).visible);
  EXPECT_EQ(m_view.Control(kIdSpeed).text, "已接收 298.0 MB / 500.0 MB，速度: 6.2 MB/秒，剩余时间: 1分20秒");
  // With no known length and a negative time left, the line drops both the total and the remaining
  // time and keeps the received bytes and the speed.
  progress.fileLength = 0;
  progress.secondsLeft = -1;
  m_dialog->OnNotice({kNoticeDownloadProgress, reinterpret_cast<std::uintptr_t>(&progress), 0});
  EXPECT_EQ(m_view.Control(kIdSpeed).text, "已接收 298.0 MB，速度: 6.2 MB/秒");
  // The next file starts the bar's part afresh; the end of the download hides the line.
  m_dialog->OnNotice({kNoticeFileDownloaded, 0, 0});
  EXPECT_EQ(m_view.ProgressPartial(), 0);
  m_dialog->OnNotice({kNoticeReadyToInstall, 0, 0});
  EXPECT_FALSE(m_view.Control(kIdSpeed).visible);
}

TEST(TransferTextTest, SizesAndTimes) {
  EXPECT_EQ(FormatByteCount(512), "512 B");
  EXPECT_EQ(FormatByteCount(100 * 1024), "100.0 KB");
  // The ull suffix is needed: 3 * 1024 * 1024 * 1024 is 3221225472, more than a 32-bit int holds.
  EXPECT_EQ(FormatByteCount(3ull * 1024 * 1024 * 1024 / 2), "1.5 GB");
  EXPECT_EQ(FormatTimeLeft(45), "45秒");
  // From an hour on, the text has hours and two-digit minutes; the 9 seconds are dropped.
  EXPECT_EQ(FormatTimeLeft(3600 + 5 * 60 + 9), "1小时05分");
  // A negative value stands for a time that is not known yet and gives a text instead of a number.
  EXPECT_EQ(FormatTimeLeft(-1), "计算中");
}

TEST(TerminalTextTest, WideCharactersTakeTwoCellsAndRowsAreCutAtTheWidth) {
  EXPECT_EQ(CellsOf("ab"), 2);
  EXPECT_EQ(CellsOf("升级程序"), 8);
  // Escape sequences for bold and reset take no cells, so only the two letters count.
  EXPECT_EQ(CellsOf("\x1b[1mab\x1b[0m"), 2);
  // Two wide characters fill 4 of the 5 cells and a third would need 6, so the row ends one cell
  // short. The second row takes 4 cells plus the letter a, and b is left for the third.
  EXPECT_EQ(WrapToCells("升级程序ab", 5), (std::vector<std::string>{"升级", "程序a", "b"}));
  // The sequence stays at the start of the first row and doesn't use up its width, so three
  // letters still fit.
  EXPECT_EQ(WrapToCells("\x1b[1mabcdef", 3), (std::vector<std::string>{"\x1b[1mabc", "def"}));
  // An empty text still gives one empty row, and a width of 0 below means no wrapping.
  EXPECT_EQ(WrapToCells("", 80), std::vector<std::string>{""});
  EXPECT_EQ(WrapToCells("abc", 0), std::vector<std::string>{"abc"});
}

TEST_F(UpdateDlgTest, ClosingAfterAnInstallationStartsTheProductAndOpensTheWelcomePage) {
  testing_support::RunSetup setup = Downloading();
  // One file, already downloaded, with its archive put in place by InstallLoaded(1), is the
  // smallest installation that can succeed.
  setup.kept = Kept(1, 1);
  StartDialog(setup);
  InstallLoaded(1);
  // What closing starts depends on the engine's state, so the rest would mean nothing if the
  // installation had not succeeded; the run's log is printed then.
  ASSERT_EQ(m_engine->GetState(), kNoticeInstalled) << RunLog();
  m_dialog->OnNotice({kNoticeInstalled, 0, 0});
  // The start box was already checked by the Installed notice, so with this one both are set and
  // closing makes two calls, the product first.
  m_view.SetControlChecked(kIdShowDetails, true);
  m_dialog->OnClose();
  EXPECT_EQ(m_desktop.m_calls,
            (std::vector<std::string>{StartProgram(), "open " + ProductWebSite() + "/welcome.html"}));
  EXPECT_TRUE(m_view.IsDestroyed());
  // Nothing reaches a destroyed dialog.
  EXPECT_EQ(m_dialog->Notify({kNoticeReadyToInstall, 0, 0}), 0);
  // Handling ReadyToInstall would have replaced this text with the downloaded one, so the old text
  // proves that the notice was dropped.
  EXPECT_EQ(m_view.Control(kIdStatus).text, FormatUpdateString(kStringInstalled, "3.6"));
}

TEST_F(UpdateDlgTest, CancelAfterARestoredFailureStartsTheOldProduct) {
  m_engine->OnInstallRequest();  // refused: 10 of 40 files downloaded
  ASSERT_EQ(m_engine->GetState(), kNoticeRecovered);
  m_dialog->OnNotice({kNoticeRecovered, 0, 0});
  // In this state Cancel starts the product that is still installed; in the states of
  // ButtonsByState closing starts nothing.
  m_dialog->OnCancel();
  EXPECT_EQ(m_desktop.m_calls, std::vector<std::string>{StartProgram()});
  EXPECT_TRUE(m_view.IsDestroyed());
}

// Presses Next, then Cancel, of a dialog during the notice that brings the engine into a
// state, as the user presses them while the dialog shows that state.
class PressingUser : public IUpdateNotify {
 public:
  explicit PressingUser(int state) : m_state(state) {}
  // Called by the engine in the middle of its request, so GetState is already the wanted state
  // when the buttons are pressed. The notice is not passed to the dialog, which leaves the
  // engine's state as what the buttons act on.
  int Notify(const UpdateNotice& notice) override {
    // The dialog is null until the test has built it, and the presses happen once even if the same
    // code arrives again.
    if (notice.code != m_state || !dialog || pressed) return 0;
    // Set before the presses, so a notice that arrives during them is not answered with further
    // presses.
    pressed = true;
    dialog->OnNext();
    // Read between the two presses, since afterwards it could not be told which button closed the
    // dialog.
    destroyedByNext = view.IsDestroyed();
    dialog->OnCancel();
    // When Next has already closed the dialog, this only says that Cancel left it closed.
    destroyedByCancel = view.IsDestroyed();
    return 0;
  }

  RecordingView view;
  RecordingDesktop desktop;
  // Filled in later: the engine needs this object when the run starts, and the dialog needs the
  // engine. It is declared after the view and the desktop it refers to, so it is destroyed first.
  std::unique_ptr<CUpdateDlg> dialog;
  bool pressed = false, destroyedByNext = false, destroyedByCancel = false;

 private:
  int m_state;
};

TEST_F(UpdateDlgTest, ButtonsByState) {
  // Next once installed or failed and Cancel elsewhere close; closing in another state
  // than installed starts nothing. Installed last: it records the new version.
  for (const auto& [state, press] : std::vector<std::pair<int, bool>>{
           {kNoticeFailed, true}, {kNoticeListReady, false}, {kNoticeChecking, false}, {kNoticeInstalled, true}}) {
    PressingUser user(state);
    testing_support::RunSetup setup;
    setup.notify = &user;
    if (state == kNoticeFailed) setup.versionAnswer = std::nullopt;  // the check fails
    if (state == kNoticeChecking) setup.versionAnswer = kNewerAnswer;
    if (state == kNoticeListReady) {
      setup.versionAnswer = kNewerAnswer;
      PutRelease("allverx.dat", "file1.txt:3.6.0.1\r\n");
      testing_support::WriteTestFile(m_installFolder + "allverx.dat", "file1.txt:3.5.0.4\r\n");
      PutRelease("file1.txt.dat", "archive");
    }
    // A finished one-file download, so that InstallLoaded(1) below can complete.
    if (state == kNoticeInstalled) setup.kept = Kept(1, 1);
    m_dialog.reset();
    StartRun(setup);
    user.dialog = std::make_unique<CUpdateDlg>(*m_engine, user.view, nullptr, user.desktop);
    if (state == kNoticeListReady) {
      m_engine->OnDownloadRequest();
    } else if (state == kNoticeInstalled) {
      InstallLoaded(1);
    } else {
      // Serves both remaining states: the check passes through the checking state, and it fails
      // when there is no version answer.
      m_engine->OnCheckRequest();
    }
    // If the state was never reached, both flags below would be false for the wrong reason, so the
    // test stops here and prints the log.
    ASSERT_TRUE(user.pressed) << state << RunLog();
    EXPECT_EQ(user.destroyedByNext, press) << state;
    EXPECT_TRUE(user.destroyedByCancel) << state;
    // This holds for the installed state too, because this dialog never received the Installed
    // notice, and that notice is what checks the start box.
    EXPECT_TRUE(user.desktop.m_calls.empty()) << state;
  }
}

TEST_F(UpdateDlgTest, MinimisingHidesAndTheShowMessageRestores) {
  m_view.ShowDialog(true);
  // Puts the view into the state it has when the window reports that it was minimised; OnMinimized
  // then only has to hide it.
  m_view.SetMinimized(true);
  m_dialog->OnMinimized();
  EXPECT_FALSE(m_view.IsDialogVisible());
  // The second value decides whether the message is taken at all, the first whether it shows the
  // dialog. So 127 with the right second value is answered true without effect, and 513 as the
  // second value is answered false.
  EXPECT_TRUE(m_dialog->OnShowRequest(127, kShowDialogSecondValue));  // another first value: ignored
  EXPECT_FALSE(m_view.IsDialogVisible());
  EXPECT_FALSE(m_dialog->OnShowRequest(kShowDialogFirstValue, 513));  // default processing
  EXPECT_TRUE(m_dialog->OnShowRequest(kShowDialogFirstValue, kShowDialogSecondValue));
  EXPECT_TRUE(m_view.IsDialogVisible());
  // Showing alone would bring back a minimised window, so the minimised state has to be cleared as
  // well.
  EXPECT_FALSE(m_view.IsDialogMinimized());
  // A notice that shows the dialog restores it too.
  m_view.SetMinimized(true);
  m_dialog->OnMinimized();
  m_dialog->OnNotice({kNoticeReadyToInstall, 0, 0});
  EXPECT_TRUE(m_view.IsDialogVisible());
  EXPECT_FALSE(m_view.IsDialogMinimized());
}

TEST_F(UpdateDlgTest, TheLinkOpensTheWebSite) {
  // No notice is needed first: the handler works even while the link is still hidden, and opens
  // the bare site address without a page.
  m_dialog->OnLink();
  EXPECT_EQ(m_desktop.m_calls, std::vector<std::string>{"open " + ProductWebSite()});
}

}  // namespace
