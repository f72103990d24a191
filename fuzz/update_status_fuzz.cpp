// libFuzzer target: arbitrary bytes as update.status. Whatever decodes must encode to a
// file that decodes to the same status, and no row may come from beyond the input.
#include <cstdlib>

#include "update/engine/update_status_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<UpdateStatusData> status = CUpdateStatusCodec::Decode(bytes);
  if (!status) return 0;
  if (status->rows.size() * sizeof(CDataFile) > size) std::abort();
  const std::optional<UpdateStatusData> again = CUpdateStatusCodec::Decode(CUpdateStatusCodec::Encode(*status));
  if (!again || !(*again == *status)) std::abort();
  return 0;
}
