// Linux backend of the cabinet extraction: libmspack's cabinet decompressor, reading the
// cabinet with stdio and writing each file through the confined tree into a new file
// that takes its name only when it is whole.
#include <mspack.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/text.h"
#include "update/util/cabinet.h"

namespace {

// The code CabinetLastError reports: libmspack's error, or errno of a failed write.
thread_local unsigned long t_lastError = 0;

constexpr std::uint32_t kLatinCodePage = 1252;

// What the decoder writes the current file into; the extraction loop places it.
struct OutputSlot {
  platform::ConfinedTree* tree = nullptr;
  std::unique_ptr<platform::ConfinedNewFile> file;
  int error = 0;
};

// libmspack's file handle: a cabinet read with stdio, or the slot's new file.
struct CabinetFile {
  std::FILE* read = nullptr;
  OutputSlot* slot = nullptr;
  off_t written = 0;
};

// libmspack's system interface, with the slot to write into.
struct ConfinedSystem {
  mspack_system base;
  OutputSlot* slot;
};

mspack_file* Open(mspack_system* self, const char* filename, int mode) {
  auto* file = new CabinetFile;
  if (mode == MSPACK_SYS_OPEN_READ) {
    file->read = std::fopen(filename, "rbe");
    if (!file->read) {
      delete file;
      return nullptr;
    }
    return reinterpret_cast<mspack_file*>(file);
  }
  OutputSlot* slot = reinterpret_cast<ConfinedSystem*>(self)->slot;
  if (mode != MSPACK_SYS_OPEN_WRITE || !slot || slot->file) {
    delete file;
    return nullptr;
  }
  slot->file = slot->tree->CreateNewFile(filename, true);
  if (!slot->file) {
    slot->error = errno ? errno : EEXIST;
    delete file;
    return nullptr;
  }
  file->slot = slot;
  return reinterpret_cast<mspack_file*>(file);
}

void Close(mspack_file* handle) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (file && file->read) std::fclose(file->read);
  delete file;
}

int Read(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (!file->read || bytes < 0) return -1;
  const std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file->read);
  return count == 0 && std::ferror(file->read) ? -1 : static_cast<int>(count);
}

int Write(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (!file->slot || bytes < 0 || !file->slot->file->Write(buffer, static_cast<std::size_t>(bytes))) {
    if (file->slot) file->slot->error = errno ? errno : EIO;
    return -1;
  }
  file->written += bytes;
  return bytes;
}

int Seek(mspack_file* handle, off_t offset, int mode) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (!file->read) return -1;
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return ::fseeko(file->read, offset, whence) == 0 ? 0 : -1;
}

off_t Tell(mspack_file* handle) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  return file->read ? ::ftello(file->read) : file->written;
}

void Message(mspack_file*, const char*, ...) {}  // the decoder's remarks are not ours to log
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* pointer) { std::free(pointer); }
void Copy(void* source, void* destination, size_t bytes) { std::memmove(destination, source, bytes); }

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
                   const CabinetFileGate& gate, platform::ConfinedTree* tree) {
  t_lastError = 0;
  if (targetFolder.empty() || cabinetPath.empty()) return 0;
  platform::ConfinedTree unconfined;
  OutputSlot slot;
  slot.tree = tree ? tree : &unconfined;
  ConfinedSystem system{{Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr}, &slot};
  std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(
      mspack_create_cab_decompressor(&system.base));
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
    const std::string target = RouteCabinetFile(targetFolder, EntryName(*file), cabinetPath, log, gate, *slot.tree);
    if (target.empty()) {
      t_lastError = MSPACK_ERR_ARGS;
      result = 0;
      break;
    }
    slot.error = 0;
    const int error = decompressor->extract(decompressor.get(), file, target.c_str());
    // Whole, or nothing under the name: a new file never placed leaves nothing behind.
    if (error != MSPACK_ERR_OK || !slot.file || !slot.file->Place()) {
      t_lastError = static_cast<unsigned long>(slot.error ? slot.error : error != MSPACK_ERR_OK ? error : EIO);
      result = 0;
    }
    slot.file.reset();
  }
  decompressor->close(decompressor.get(), cabinet);
  return result;
}
