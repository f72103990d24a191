#include "quorbit/report_files.h"

#include <mutex>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/exclusive_file.h"
#include "platform/text.h"
#include "quorbit/qob_event.h"

namespace {

std::string ToAnsi(const std::string& utf8) {
  const auto ansi = platform::text::ToCodePage(platform::text::AnsiCodePage(), utf8);
  return ansi ? *ansi : utf8;
}

// Keeps the newest whole lines of a file that fit in keep bytes; the number of lines
// left out. The file is bounded already, so reading it whole costs little.
std::size_t DropOldestLines(platform::ExclusiveFile& file, std::uint64_t keep) {
  std::string content;
  if (!file.ReadAll(content) || content.size() <= keep) return 0;
  std::size_t cut = content.size() - static_cast<std::size_t>(keep);
  if (content[cut - 1] != '\n') {
    const auto end = content.find('\n', cut);
    cut = end == std::string::npos ? content.size() : end + 1;
  }
  std::size_t lines = 0;
  for (std::size_t i = 0; i < cut; ++i) lines += content[i] == '\n';
  if (file.Truncate()) file.Append(std::string_view(content).substr(cut));
  return lines;
}

}  // namespace

bool AppendReportLine(const std::string& path, const std::string& line, std::uint64_t limit,
                      std::size_t* droppedLines) {
  if (droppedLines) *droppedLines = 0;
  auto file = platform::ExclusiveFile::OpenForAppend(path);
  if (!file) return false;
  const std::string bytes = ToAnsi(line) + "\r\n";
  if (limit > 0) {
    const auto size = file->Size();
    if (size && *size + bytes.size() > limit) {
      const std::size_t dropped = DropOldestLines(*file, limit / 2);
      if (droppedLines) *droppedLines = dropped;
    }
  }
  return file->Append(bytes);
}

std::string TakeReportFile(const std::string& path, std::uint64_t limit, std::uint64_t* droppedBytes) {
  if (droppedBytes) *droppedBytes = 0;
  auto file = platform::ExclusiveFile::OpenExisting(path);
  if (!file) return {};
  std::string content;
  const auto size = file->Size();
  // What cannot be read stays in the file for the next start.
  // One byte more than the limit tells whether the tail begins with a whole line.
  if (!size || !file->ReadTail(limit + 1, content)) return {};
  if (*size > limit) {
    // The oldest bytes went unread: the tail starts at its first whole line.
    const auto end = content.find('\n');
    const std::size_t start = end == std::string::npos ? content.size() : end + 1;
    content.erase(0, start);
    if (droppedBytes) *droppedBytes = *size - content.size();
  }
  file->Truncate();
  const auto utf8 = platform::text::FromCodePage(platform::text::AnsiCodePage(), content, false);
  return utf8 ? *utf8 : content;
}

void QobLog(const std::string& logPath, const std::string& message) {
  const std::string line = platform::FormatLocalTime(platform::NowSeconds(), "%Y-%m-%d %H:%M:%S ") + message;
  if (platform::DebugOutputWanted()) platform::DebugOutput(("quorbit: " + message + "\n").c_str());
  if (logPath.empty()) return;
  // Guards the log file: lines come from the client's threads and the sender alike, and
  // an exclusive open that finds the file held would lose its line.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  AppendReportLine(logPath, line, kQobLogFileLimit);
}
