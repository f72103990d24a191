/*
 * Presents the dialog model on a console in one of two modes, chosen by whether m_keys is set.
 * With keys, OnChange only sets m_dirty, and Flush later renders the model through Panel and
 * replaces the rows drawn before. Without keys, OnChange writes changes at once through Say, and
 * presses come from the script parsed in the constructor. NextPress serves both modes and checks a
 * press with IsUsable before handing it out. Flush and Ask share m_panelLines, the number of rows
 * on screen, so every row either of them prints must be counted there for the next erase to be
 * right.
 */
#include "update/ui/console_view.h"

#include <algorithm>

#include "platform/environment.h"
#include "update/ui/terminal_text.h"
#include "update/util/update_strings.h"

namespace {

// One line per control: a line break inside a text would look like another change.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The comparison is exact and case-sensitive: "next" is found, "Next" is not. The caller trims
// spaces first and reports a word that yields nothing.
std::optional<WizardPress> PressNamed(const std::string& word) {
  static const std::pair<const char*, WizardPress> kNames[] = {
      {"next", WizardPress::Next},   {"cancel", WizardPress::Cancel},      {"close", WizardPress::Close},
      {"link", WizardPress::Link},   {"start", WizardPress::StartProduct}, {"details", WizardPress::ShowDetails}};
  for (const auto& [name, press] : kNames)
    if (word == name) return press;
  return std::nullopt;
}

const char* NameOf(WizardPress press) {
  switch (press) {
    case WizardPress::Next: return "Next";
    case WizardPress::Cancel: return "Cancel";
    case WizardPress::Close: return "close";
    case WizardPress::Link: return "the link";
    case WizardPress::StartProduct: return "the start check box";
    case WizardPress::ShowDetails: return "the details check box";
  }
  return "";
}

// Letters work in either case, and Enter arrives as '\r'. The keys must agree with the hints that
// Panel prints beside the controls.
std::optional<WizardPress> PressOfKey(char key) {
  switch (key) {
    case 'n': case 'N': case '\r': return WizardPress::Next;
    case 'c': case 'C': return WizardPress::Cancel;
    case 'q': case 'Q': return WizardPress::Close;
    case 'l': case 'L': return WizardPress::Link;
    case '1': return WizardPress::StartProduct;
    case '2': return WizardPress::ShowDetails;
    default: return std::nullopt;
  }
}

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kGray = "\x1b[90m";
constexpr const char* kLink = "\x1b[4;34m";
constexpr const char* kReset = "\x1b[0m";
// Cells inside the bar's brackets; with a range of 5 steps, each full step fills 8 of them.
constexpr int kBarWidth = 40;

}  // namespace

CConsoleView::CConsoleView(std::FILE* out, const std::string& script) : m_out(out) {
  std::size_t start = 0;
  // The bound is <= so that the word after a trailing comma, or an empty script, is still visited
  // once as an empty word. Empty words are dropped silently, so "next,,cancel" gives two presses.
  while (start <= script.size()) {
    std::size_t end = script.find(',', start);
    if (end == std::string::npos) end = script.size();
    std::string word = script.substr(start, end - start);
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (const auto press = PressNamed(word)) {
      m_script.push_back(*press);
    } else if (!word.empty()) {
      std::fprintf(m_out, "wizard: unknown button \"%s\" in %s ignored\n", word.c_str(), kWizardButtonsVariable);
    }
    // Steps over the comma. After the last word, end is the script's size, so start becomes size +
    // 1 and the loop ends.
    start = end + 1;
  }
}

CConsoleView::CConsoleView(std::FILE* out, std::unique_ptr<platform::ConsoleKeys> keys)
    : m_out(out), m_keys(std::move(keys)) {}

std::unique_ptr<CConsoleView> CConsoleView::ForThisProcess() {
  if (platform::StandardOutputIsTerminal()) {
    // When the keys cannot be opened, control falls through to line mode even though the output is
    // a terminal.
    if (auto keys = platform::ConsoleKeys::Open()) return std::make_unique<CConsoleView>(stdout, std::move(keys));
  }
  return std::make_unique<CConsoleView>(stdout, platform::GetEnv(kWizardButtonsVariable).value_or(""));
}

std::string CConsoleView::Describe(int id) const {
  const ControlState& control = Control(id);
  switch (id) {
    case kIdStatus: return "status: " + OneLine(control.text);
    case kIdDescription: return "description: " + OneLine(control.text);
    case kIdProgress:
      // Counted from the low end of the range, with the part of the current step in whole percent:
      // range 0 to 5, position 2 and partial 456 give "progress: 2/5 +45%".
      return "progress: " + std::to_string(ProgressPosition() - ProgressLow()) + "/" +
             std::to_string(ProgressHigh() - ProgressLow()) +
             (ProgressPartial() > 0 ? " +" + std::to_string(ProgressPartial() / 10) + "%" : "");
    case kIdSpeed: return "speed: " + OneLine(control.text);
    case kIdLinkLabel: return "link label: " + OneLine(control.text);
    case kIdLink: return "link: " + OneLine(control.text);
    case kIdShowDetails:
    case kIdStartProduct: return std::string("check box: [") + (control.checked ? "x" : " ") + "] " + control.text;
    case kIdNext:
    case kIdCancel:
      return std::string(id == kIdNext ? "Next" : "Cancel") + ": " + control.text +
             (control.enabled ? "" : " (disabled)");
    default: return {};
  }
}

void CConsoleView::Say(const std::string& text) {
  // In terminal mode a stray line would move the cursor and make the row count in m_panelLines
  // wrong, so nothing is printed.
  if (m_keys) return;
  std::fprintf(m_out, "wizard: %s\n", text.c_str());
  std::fflush(m_out);
}

void CConsoleView::OnChange(Change change, int id) {
  // Several changes between two calls of Flush cost one redraw, since the panel is rebuilt from
  // the model's state and not from the single changes.
  if (m_keys) {
    m_dirty = true;
    return;
  }
  if (change == Change::Window) {
    if (IsDestroyed()) {
      // A dialog that is destroyed while hidden has already been reported as hidden, or was never
      // shown, so it gets no line.
      if (IsDialogVisible()) Say("closed");
    } else if (IsDialogVisible()) {
      // What the window shows as it appears.
      Say("shown");
      Say("header: " + Title() + " | " + Step());
      for (const int control : {kIdStatus, kIdDescription, kIdProgress, kIdSpeed, kIdLinkLabel, kIdLink,
                                kIdStartProduct, kIdShowDetails, kIdNext, kIdCancel})
        if (Control(control).visible) Say(Describe(control));
    } else {
      Say("hidden");
    }
    return;
  }
  // Changes made while hidden are not lost to the reader: the "shown" branch above lists the state
  // of the visible controls when the window appears.
  if (!IsDialogVisible()) return;
  if (change == Change::Header) {
    Say("header: " + Title() + " | " + Step());
  } else if (change == Change::Visibility && !Control(id).visible) {
    // Keeps the label before the first colon of the description: "speed: 20 KB/s" is reported as
    // "hidden: speed".
    Say("hidden: " + Describe(id).substr(0, Describe(id).find(':')));
  } else if (Control(id).visible) {
    Say(Describe(id));
  }
}

// Closing has no control of its own in the model, so it is usable at any time; the other presses
// need their control both visible and enabled.
bool CConsoleView::IsUsable(WizardPress press) const {
  const auto usable = [this](int id) { return Control(id).visible && Control(id).enabled; };
  switch (press) {
    case WizardPress::Next: return usable(kIdNext);
    case WizardPress::Cancel: return usable(kIdCancel);
    case WizardPress::Close: return true;
    case WizardPress::Link: return usable(kIdLink);
    case WizardPress::StartProduct: return usable(kIdStartProduct);
    case WizardPress::ShowDetails: return usable(kIdShowDetails);
  }
  return false;
}

std::optional<WizardPress> CConsoleView::NextPress(bool waitingForUser, std::chrono::milliseconds wait) {
  if (m_keys) {
    const auto key = m_keys->ReadKey(wait);
    if (!key) return std::nullopt;
    const auto press = PressOfKey(*key);
    // A key without a meaning, or one for a hidden or disabled control, is consumed and dropped,
    // not kept for later.
    if (!press || !IsUsable(*press)) return std::nullopt;
    return press;
  }
  // Returns before the script is touched, so that no scripted press is used up or skipped while
  // the wizard is busy.
  if (!waitingForUser) return std::nullopt;
  while (m_nextScripted < m_script.size()) {
    // The index moves on before the check, so a skipped press is not tried again. With
    // "cancel,next" and Cancel disabled, one call logs the skip and returns Next.
    const WizardPress press = m_script[m_nextScripted++];
    if (IsUsable(press)) {
      Say(std::string("press ") + NameOf(press));
      return press;
    }
    Say(std::string("press ") + NameOf(press) + " skipped: not available");
  }
  return std::nullopt;
}

// Builds the panel's text without printing or counting rows. An entry may still hold line breaks
// or be wider than the terminal; Flush cuts it into rows. A hidden dialog gives no lines, so Flush
// then only erases.
std::vector<std::string> CConsoleView::Panel() const {
  std::vector<std::string> lines;
  if (!IsDialogVisible()) return lines;
  const int columns = platform::StandardOutputColumns();
  // Leaves a margin of two columns and stops at 60: 80 columns give 60 dashes, 40 give 38. A width
  // of 2 or less falls back to 60.
  const std::string rule =
      std::string(kGray) + " " + std::string(columns > 2 ? std::min(60, columns - 2) : 60, '-') + kReset;
  lines.push_back(std::string(kBold) + " Zentu升级程序" + kReset);
  lines.push_back(rule);
  lines.push_back(std::string("  ") + kBold + Title() + kReset + "   " + kGray + Step() + kReset);
  lines.push_back(rule);
  const auto visible = [this](int id) { return Control(id).visible; };
  if (visible(kIdStatus)) {
    std::string status = Control(kIdStatus).text;
    for (std::size_t at; (at = status.find('\n')) != std::string::npos;) status.replace(at, 1, "\n  ");
    lines.push_back("  " + status);
  }
  if (visible(kIdProgress)) {
    const int range = ProgressHigh() - ProgressLow();
    const int done = ProgressPosition() - ProgressLow();
    // Counts in thousandths of a step so that the bar moves within one. With range 5, 2 steps done
    // and partial 500, this is 2500, and 2500 * 40 / 5000 fills 20 cells. The 64-bit type keeps
    // the products from overflowing, and the result is held between 0 and kBarWidth; an empty
    // range fills nothing.
    const long long thousandths = static_cast<long long>(done) * 1000 + ProgressPartial();
    const int filled =
        range > 0 ? static_cast<int>(std::min<long long>(kBarWidth, std::max<long long>(0, thousandths * kBarWidth / (range * 1000LL))))
                  : 0;
    std::string bar = "  [";
    for (int i = 0; i < kBarWidth; ++i) bar += i < filled ? "#" : ".";
    lines.push_back(bar + "] " + std::to_string(done) + "/" + std::to_string(range));
  }
  if (visible(kIdSpeed) && !Control(kIdSpeed).text.empty()) lines.push_back("  " + Control(kIdSpeed).text);
  if (visible(kIdDescription)) {
    std::string text = Control(kIdDescription).text;
    // Indents continuation lines by two spaces. The search resumes 3 characters on, past the
    // inserted break and its indent, so the same break is not found again.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3) text.replace(at, 1, "\n  ");
    lines.push_back("  " + text);
  }
  if (visible(kIdLinkLabel) || visible(kIdLink)) {
    std::string line = "  ";
    if (visible(kIdLinkLabel)) line += Control(kIdLinkLabel).text;
    if (visible(kIdLink)) line += std::string(kLink) + Control(kIdLink).text + kReset + kGray + " (l)" + kReset;
    lines.push_back(line);
  }
  if (visible(kIdStartProduct) || visible(kIdShowDetails)) {
    std::string line = " ";
    for (const auto& [id, key] : {std::pair{kIdStartProduct, "1"}, std::pair{kIdShowDetails, "2"}}) {
      if (!visible(id)) continue;
      line += std::string(" [") + (Control(id).checked ? "x" : " ") + "] " + Control(id).text + kGray + " (" + key +
              ")" + kReset + " ";
    }
    lines.push_back(line);
  }
  lines.push_back(rule);
  std::string buttons = std::string("  ") + kGray + LoadUpdateString(kStringFooter) + kReset + "      ";
  for (const auto& [id, key] : {std::pair{kIdNext, "n"}, std::pair{kIdCancel, "c"}}) {
    if (!visible(id)) continue;
    const ControlState& button = Control(id);
    // A disabled button stays in the panel but dimmed. The reset after it is harmless for an
    // enabled one.
    buttons += (button.enabled ? std::string() : std::string(kDim)) + "[ " + button.text + " (" + key + ") ]" +
               kReset + "  ";
  }
  lines.push_back(buttons + kGray + "(q) close" + kReset);
  return lines;
}

// Appends to the frame instead of printing, so that the erase and the new rows go out in one write
// and the panel does not flicker through an empty state.
void CConsoleView::ErasePanel(std::string& frame) {
  // Back to the panel's first row: every row it took, wrapped ones included.
  if (m_panelLines > 0) frame += "\x1b[" + std::to_string(m_panelLines) + "F";
  // Clears from the cursor to the end of the screen, which also removes old rows when the new
  // panel is shorter.
  frame += "\x1b[J";
  m_panelLines = 0;
}

void CConsoleView::Flush() {
  if (!m_keys || !m_dirty) return;
  m_dirty = false;
  std::string frame;
  ErasePanel(frame);
  const int columns = platform::StandardOutputColumns();
  for (const std::string& line : Panel()) {
    std::size_t start = 0;
    // A text's own line breaks and the terminal's width both start a new row; the
    // rows are cut here so that their number is known.
    for (;;) {
      const std::size_t end = line.find('\n', start);
      // On the last piece end is npos, and the oversized length makes substr take the rest of the
      // line.
      for (const std::string& row : WrapToCells(line.substr(start, end - start), columns)) {
        // The reset keeps a colour cut off by wrapping from running on. The line break leaves the
        // cursor on the row below the panel, which is where ErasePanel starts counting upwards.
        frame += row + kReset + "\n";
        ++m_panelLines;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::fputs(frame.c_str(), m_out);
  std::fflush(m_out);
}

int CConsoleView::Ask(const std::string& text, const std::string& caption, std::uint32_t style) {
  const std::vector<platform::MessageBoxButton> buttons = platform::MessageBoxButtons(style);
  // Without keys nobody can answer, so the answer for this style comes back at once and nothing is
  // printed.
  if (!m_keys) return platform::SafeAnswer(style);
  // The question takes the panel's place while it is open, then the panel comes back.
  std::string frame;
  ErasePanel(frame);
  std::string question = std::string(kBold) + (caption.empty() ? "" : caption + ": ") + kReset + text;
  std::string keys = " ";
  for (const auto& button : buttons) keys += std::string(" [") + button.key + "] " + button.label;
  const int columns = platform::StandardOutputColumns();
  for (const std::string& part : {question, keys}) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = part.find('\n', start);
      for (const std::string& row : WrapToCells(part.substr(start, end - start), columns)) {
        frame += row + kReset + "\n";
        // The question's rows are counted like the panel's, so the Flush at the end erases the
        // question before it draws the panel.
        ++m_panelLines;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::fputs(frame.c_str(), m_out);
  std::fflush(m_out);
  int answer = 0;
  // Blocks the calling thread until a key matches a button; 0 stands for "no answer yet". Enter
  // counts only when there is a single button, so it cannot choose between several.
  while (answer == 0) {
    const auto key = m_keys->ReadKey(std::chrono::milliseconds(500));
    if (!key) continue;
    const char lower = static_cast<char>(*key >= 'A' && *key <= 'Z' ? *key - 'A' + 'a' : *key);
    for (const auto& button : buttons)
      if (lower == button.key || (*key == '\r' && buttons.size() == 1)) answer = button.answer;
  }
  // The model may not have changed during the question, and Flush would then draw nothing, so the
  // redraw is forced.
  m_dirty = true;
  Flush();
  return answer;
}
