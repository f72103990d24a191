#include "tools/release_builder/cabinet_writer.h"

#include <gio/gio.h>
#include <libgcab.h>

#include <filesystem>

namespace zentu_tools {
namespace {

// Owns one GObject reference.
template <typename T>
struct GRef {
  T* p = nullptr;
  explicit GRef(T* object) : p(object) {}
  ~GRef() {
    if (p) g_object_unref(p);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
};

bool Failed(GError* gerror, const std::string& what, std::string& error) {
  error = what + ": " + (gerror ? gerror->message : "unknown error");
  if (gerror) g_error_free(gerror);
  return false;
}

}  // namespace

bool WriteCabinet(const std::string& cabinetPath, const std::vector<CabinetEntry>& entries, std::string& error) {
  GError* gerror = nullptr;
  GRef<GCabCabinet> cabinet(gcab_cabinet_new());
  GRef<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  for (const CabinetEntry& entry : entries) {
    GRef<GFile> source(g_file_new_for_path(entry.sourcePath.c_str()));
    GRef<GCabFile> file(gcab_file_new_with_file(entry.nameInCabinet.c_str(), source.p));
    if (!gcab_folder_add_file(folder.p, file.p, FALSE, nullptr, &gerror))
      return Failed(gerror, "cannot add " + entry.sourcePath, error);
  }
  if (!gcab_cabinet_add_folder(cabinet.p, folder.p, &gerror)) return Failed(gerror, "cannot make the cabinet", error);

  // Written beside the target and renamed over it, so that a failure leaves no half cabinet.
  const std::string temporary = cabinetPath + ".part";
  GRef<GFile> target(g_file_new_for_path(temporary.c_str()));
  GRef<GFileOutputStream> stream(
      g_file_replace(target.p, nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr, &gerror));
  if (!stream.p) return Failed(gerror, "cannot write " + cabinetPath, error);
  const bool written =
      gcab_cabinet_write_simple(cabinet.p, G_OUTPUT_STREAM(stream.p), nullptr, nullptr, nullptr, &gerror) &&
      g_output_stream_close(G_OUTPUT_STREAM(stream.p), nullptr, &gerror);
  std::error_code fsError;
  if (!written) {
    std::filesystem::remove(temporary, fsError);
    return Failed(gerror, "cannot write " + cabinetPath, error);
  }
  std::filesystem::rename(temporary, cabinetPath, fsError);
  if (fsError) return error = "cannot write " + cabinetPath + ": " + fsError.message(), false;
  return true;
}

}  // namespace zentu_tools
