// Linux backend of the cabinet extraction: libmspack's cabinet decompressor, each file
// decoded into a temporary name beside its target and renamed over it when complete.
#include <mspack.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/text.h"
#include "update/util/cabinet.h"

namespace {

// The code CabinetLastError reports: libmspack's error, or errno of a failed rename.
thread_local unsigned long t_lastError = 0;

constexpr std::uint32_t kLatinCodePage = 1252;

struct DecompressorDeleter {
  void operator()(mscab_decompressor* decompressor) const { mspack_destroy_cab_decompressor(decompressor); }
};

// Names are UTF-8 when the entry says so, else the cabinet's single-byte code page
// (read as Windows-1252, as the Setup API reads them).
std::string EntryName(const mscabd_file& file) {
  if (file.attribs & MSCAB_ATTRIB_UTF_NAME) return file.filename;
  return platform::text::FromCodePage(kLatinCodePage, file.filename, false).value_or(file.filename);
}

}  // namespace

unsigned long CabinetLastError() { return t_lastError; }

int ExtractCabinet(const std::string& targetFolder, const std::string& cabinetPath, const LogLineSink& log,
                   const CabinetFileGate& gate) {
  t_lastError = 0;
  if (targetFolder.empty() || cabinetPath.empty()) return 0;
  std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(mspack_create_cab_decompressor(nullptr));
  if (!decompressor) {
    t_lastError = MSPACK_ERR_NOMEMORY;
    return 0;
  }
  mscabd_cabinet* cabinet = decompressor->open(decompressor.get(), cabinetPath.c_str());
  if (!cabinet) {
    t_lastError = static_cast<unsigned long>(decompressor->last_error(decompressor.get()));
    return 0;
  }
  int result = 1;
  for (mscabd_file* file = cabinet->files; file && result; file = file->next) {
    const std::string target = RouteCabinetFile(targetFolder, EntryName(*file), cabinetPath, log, gate);
    if (target.empty()) {
      t_lastError = MSPACK_ERR_ARGS;
      result = 0;
      break;
    }
    // Never half a file under the real name: decoded aside, then renamed into place.
    const std::string partial = target + ".partial";
    const int error = decompressor->extract(decompressor.get(), file, partial.c_str());
    if (error != MSPACK_ERR_OK) {
      t_lastError = static_cast<unsigned long>(error);
      std::remove(partial.c_str());
      result = 0;
    } else if (std::rename(partial.c_str(), target.c_str()) != 0) {
      t_lastError = static_cast<unsigned long>(errno);
      std::remove(partial.c_str());
      result = 0;
    }
  }
  decompressor->close(decompressor.get(), cabinet);
  return result;
}
