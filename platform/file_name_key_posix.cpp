// Linux backend of the file-name key: names compare byte for byte.
#include "platform/file_name_key.h"

namespace platform::detail {

bool FileNamesIgnoreCase() { return false; }
void FoldFileNameCase(std::string&) {}

}  // namespace platform::detail
