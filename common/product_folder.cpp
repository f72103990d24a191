#include "common/product_folder.h"

#include "platform/filesystem.h"
#include "platform/known_folders.h"

std::string ProductDataFolder() {
  const auto documents = platform::DocumentsFolder();
  if (!documents) return {};
  constexpr char sep = platform::kPathSeparator;
  return *documents + sep + "kovra" + sep + "im" + sep;
}
