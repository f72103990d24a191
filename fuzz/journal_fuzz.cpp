// libFuzzer target: arbitrary bytes as the installation journal, which anyone who can
// write the data folder can plant. Reading takes the intact records from the start and
// stops at the first that is not; each record written back reads back the same.
#include <cstdlib>

#include "update/engine/install_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<InstallJournalRecord> records = DecodeJournal(bytes);
  std::string written;
  std::size_t consumed = 0;
  for (const InstallJournalRecord& record : records) {
    const std::string line = EncodeJournalRecord(record);
    if (line.empty() || line.back() != '\n') std::abort();
    written += line;
    // A record is read from one line of the input: no more records than lines.
    const std::size_t end = bytes.find('\n', consumed);
    if (end == std::string_view::npos) std::abort();
    consumed = end + 1;
  }
  if (DecodeJournal(written) != records) std::abort();
  return 0;
}
