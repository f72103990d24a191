#include "tools/release_builder/cabinet_writer.h"

#include <gio/gio.h>
#include <libgcab.h>

#include <filesystem>

// GLib (which libgcab's streams bring in, with its "gmain" worker thread) synchronises
// with futexes of its own that ThreadSanitizer cannot see, and it is not instrumented:
// what TSan reports from inside it is that blindness, not a race of ours.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libglib-2.0.so\n"; }
#endif

namespace zentu_tools {
namespace {

// Owns one GObject reference.
template <typename T>
struct GRef {
  T* p = nullptr;
  // Takes over the caller's reference without adding one; null is allowed.
  explicit GRef(T* object) : p(object) {}
  ~GRef() {
    if (p) g_object_unref(p);
  }
  // A copy would release the same reference twice.
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
};

// Takes ownership of gerror, which may be null, and always returns false so that a caller can
// report and return in one statement.
bool Failed(GError* gerror, const std::string& what, std::string& error) {
  error = what + ": " + (gerror ? gerror->message : "unknown error");
  if (gerror) g_error_free(gerror);
  return false;
}

// The files, in order, in one MSZIP folder of a new cabinet written to the stream.
bool WriteFiles(const std::vector<GCabFile*>& files, GOutputStream* stream, GError** gerror) {
  GRef<GCabCabinet> cabinet(gcab_cabinet_new());
  GRef<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  for (GCabFile* file : files)
    if (!gcab_folder_add_file(folder.p, file, FALSE, nullptr, gerror)) return false;
  // Closing counts towards success, because an output stream may report a write error only when it
  // is closed.
  return gcab_cabinet_add_folder(cabinet.p, folder.p, gerror) &&
         gcab_cabinet_write_simple(cabinet.p, stream, nullptr, nullptr, nullptr, gerror) &&
         g_output_stream_close(stream, nullptr, gerror);
}

void Unref(std::vector<GCabFile*>& files) {
  for (GCabFile* file : files) g_object_unref(file);
}

}  // namespace

bool WriteCabinet(const std::string& cabinetPath, const std::vector<CabinetEntry>& entries, std::string& error) {
  std::vector<GCabFile*> files;
  for (const CabinetEntry& entry : entries) {
    GRef<GFile> source(g_file_new_for_path(entry.sourcePath.c_str()));
    files.push_back(gcab_file_new_with_file(entry.nameInCabinet.c_str(), source.p));
  }
  // Written beside the target and renamed over it, so that a failure leaves no half cabinet.
  const std::string temporary = cabinetPath + ".part";
  GError* gerror = nullptr;
  GRef<GFile> target(g_file_new_for_path(temporary.c_str()));
  GRef<GFileOutputStream> stream(
      g_file_replace(target.p, nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr, &gerror));
  // When the stream could not be opened, WriteFiles is skipped and gerror still holds the reason,
  // so either failure is reported from the same variable.
  const bool written = stream.p && WriteFiles(files, G_OUTPUT_STREAM(stream.p), &gerror);
  Unref(files);
  std::error_code fsError;
  if (!written) {
    std::filesystem::remove(temporary, fsError);
    return Failed(gerror, "cannot write " + cabinetPath, error);
  }
  // Reached only after WriteFiles has closed the stream, so the file that takes the target's name
  // is complete.
  std::filesystem::rename(temporary, cabinetPath, fsError);
  if (fsError) return error = "cannot write " + cabinetPath + ": " + fsError.message(), false;
  return true;
}

std::string MakeCabinet(const std::vector<CabinetBytesEntry>& entries) {
  std::vector<GCabFile*> files;
  for (const CabinetBytesEntry& entry : entries) {
    // g_bytes_new copies the content, and the unref gives up only this function's reference to
    // that copy.
    GBytes* bytes = g_bytes_new(entry.content.data(), entry.content.size());
    files.push_back(gcab_file_new_with_bytes(entry.name.c_str(), bytes));
    g_bytes_unref(bytes);
  }
  GRef<GOutputStream> stream(g_memory_output_stream_new_resizable());
  GError* gerror = nullptr;
  const bool written = WriteFiles(files, stream.p, &gerror);
  Unref(files);
  if (!written) {
    if (gerror) g_error_free(gerror);
    return {};
  }
  auto* memory = G_MEMORY_OUTPUT_STREAM(stream.p);
  // The string is copied out before stream releases the buffer. The data size counts the bytes
  // written, while the buffer itself may be larger.
  return std::string(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                     g_memory_output_stream_get_data_size(memory));
}

}  // namespace zentu_tools
