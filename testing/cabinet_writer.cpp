#include "testing/cabinet_writer.h"

#include <libgcab.h>

#include <cstdio>

namespace testing_support {

namespace {

// GLib objects released when the scope ends.
template <typename T>
struct GObjectHolder {
  T* object = nullptr;
  ~GObjectHolder() {
    if (object) g_object_unref(object);
  }
};

}  // namespace

std::string MakeCabinet(const std::vector<CabinetEntry>& entries) {
  GObjectHolder<GCabCabinet> cabinet{gcab_cabinet_new()};
  GObjectHolder<GCabFolder> folder{gcab_folder_new(GCAB_COMPRESSION_MSZIP)};
  for (const CabinetEntry& entry : entries) {
    GBytes* bytes = g_bytes_new(entry.content.data(), entry.content.size());
    GObjectHolder<GCabFile> file{gcab_file_new_with_bytes(entry.name.c_str(), bytes)};
    g_bytes_unref(bytes);
    if (!gcab_folder_add_file(folder.object, file.object, FALSE, nullptr, nullptr)) return {};
  }
  if (!gcab_cabinet_add_folder(cabinet.object, folder.object, nullptr)) return {};
  GObjectHolder<GOutputStream> stream{g_memory_output_stream_new_resizable()};
  GError* error = nullptr;
  if (!gcab_cabinet_write_simple(cabinet.object, stream.object, nullptr, nullptr, nullptr, &error)) {
    if (error) g_error_free(error);
    return {};
  }
  g_output_stream_close(stream.object, nullptr, nullptr);
  auto* memory = G_MEMORY_OUTPUT_STREAM(stream.object);
  return std::string(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                     g_memory_output_stream_get_data_size(memory));
}

bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries) {
  const std::string bytes = MakeCabinet(entries);
  if (bytes.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace testing_support
