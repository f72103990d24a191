/*
 * Appends to and drains report files through a file opened exclusively, converting text to and
 * from the ANSI code page; when a conversion gives no result, the unconverted bytes are used
 * instead.
 */
#include "quorbit/report_files.h"

#include "platform/exclusive_file.h"
#include "platform/text.h"

bool AppendReportLine(const std::string& path, const std::string& line) {
  auto file = platform::ExclusiveFile::OpenForAppend(path);
  if (!file) return false;
  const auto ansi = platform::text::ToCodePage(platform::text::AnsiCodePage(), line);
  return file->Append((ansi ? *ansi : line) + "\r\n");
}

std::string TakeReportFile(const std::string& path) {
  auto file = platform::ExclusiveFile::OpenExisting(path);
  if (!file) return {};
  std::string content;
  // What cannot be read stays in the file for the next start.
  if (!file->ReadAll(content)) return {};
  // Cut before the file is released, so that no other writer can append a line between the read
  // and the cut and lose it.
  file->Truncate();
  const auto utf8 = platform::text::FromCodePage(platform::text::AnsiCodePage(), content, false);
  return utf8 ? *utf8 : content;
}
