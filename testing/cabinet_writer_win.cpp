// Windows backend of the test cabinets: the system's cabinet compressor (FCI of
// cabinet.dll), every file it reads or writes (sources, its temporary files, the
// cabinet) kept in memory, so that nothing touches the disk and the names in the
// cabinet are exactly the names given.
#include <windows.h>

#include <fci.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "testing/cabinet_writer.h"

namespace testing_support {
namespace {

constexpr char kCabinetName[] = "out.cab";

// The compressor's file system: named byte buffers and the handles opened on them.
// One per MakeCabinet call, reached through FCI's context pointer; FCI calls back on
// the calling thread only.
struct MemoryFiles {
  // The position belongs to the handle, the bytes to the name: two handles on one name share
  // content but move separately.
  struct Open {
    std::string name;
    long position = 0;
  };
  std::map<std::string, std::string> files;
  std::vector<Open> handles;  // handle = index + 1; a closed one has an empty name
  int temporaries = 0;

  // Gives null for zero, negative, out-of-range and closed handles. The pointer holds only until
  // the next open, which may move the vector's elements.
  Open* At(INT_PTR handle) {
    if (handle < 1 || handle > static_cast<INT_PTR>(handles.size())) return nullptr;
    Open& open = handles[static_cast<std::size_t>(handle - 1)];
    return open.name.empty() ? nullptr : &open;
  }
};

MemoryFiles& Files(void* context) { return *static_cast<MemoryFiles*>(context); }

FNFCIALLOC(Alloc) { return std::malloc(cb); }
FNFCIFREE(Free) { std::free(memory); }

// Follows the C runtime's open flags: a missing file needs _O_CREAT, _O_EXCL with it refuses an
// existing one, and _O_TRUNC empties it. The FNFCI macros declare the parameters used in these
// bodies, such as pv, err and cb.
FNFCIOPEN(MemoryOpen) {
  (void)pmode;
  MemoryFiles& files = Files(pv);
  const auto found = files.files.find(pszFile);
  if (found == files.files.end()) {
    if (!(oflag & _O_CREAT)) return *err = ENOENT, -1;
    // Indexing the map is enough to create the empty file.
    files.files[pszFile];
  } else if ((oflag & _O_CREAT) && (oflag & _O_EXCL)) {
    return *err = EEXIST, -1;
  } else if (oflag & _O_TRUNC) {
    found->second.clear();
  }
  files.handles.push_back({pszFile, 0});
  // The size after the push is index + 1, so the first open gives 1. Closed slots are not reused,
  // so an old handle stays invalid.
  return static_cast<INT_PTR>(files.handles.size());
}

FNFCIREAD(MemoryRead) {
  MemoryFiles& files = Files(pv);
  MemoryFiles::Open* open = files.At(hf);
  if (!open) return *err = EBADF, static_cast<UINT>(-1);
  const std::string& bytes = files.files[open->name];
  // Clamped because a seek may go past the end. With 10 bytes, position 8 and cb 4, two bytes are
  // copied; from position 12, none.
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(open->position), bytes.size());
  const std::size_t count = std::min<std::size_t>(cb, bytes.size() - at);
  std::memcpy(memory, bytes.data() + at, count);
  open->position += static_cast<long>(count);
  return static_cast<UINT>(count);
}

FNFCIWRITE(MemoryWrite) {
  MemoryFiles& files = Files(pv);
  MemoryFiles::Open* open = files.At(hf);
  if (!open) return *err = EBADF, static_cast<UINT>(-1);
  std::string& bytes = files.files[open->name];
  const std::size_t at = static_cast<std::size_t>(open->position);
  // Grows the file but never shortens it: with 10 bytes, writing 4 at position 8 makes 12, while
  // writing 4 at position 2 overwrites in place. A gap left by a seek is filled with zeros.
  if (bytes.size() < at + cb) bytes.resize(at + cb);
  std::memcpy(bytes.data() + at, memory, cb);
  open->position += static_cast<long>(cb);
  return cb;
}

FNFCICLOSE(MemoryClose) {
  MemoryFiles::Open* open = Files(pv).At(hf);
  if (!open) return *err = EBADF, -1;
  // Only the handle ends here; the bytes stay in files and can be opened again by name.
  open->name.clear();
  return 0;
}

FNFCISEEK(MemorySeek) {
  MemoryFiles& files = Files(pv);
  MemoryFiles::Open* open = files.At(hf);
  if (!open) return *err = EBADF, -1;
  const long size = static_cast<long>(files.files[open->name].size());
  // From the end of a 10-byte file, dist = -4 gives 6. A result below zero is refused and leaves
  // the position as it was.
  const long base = seektype == SEEK_SET ? 0 : seektype == SEEK_CUR ? open->position : size;
  if (base + dist < 0) return *err = EINVAL, -1;
  open->position = base + dist;
  return open->position;
}

FNFCIDELETE(MemoryDelete) {
  (void)err;
  Files(pv).files.erase(pszFile);
  return 0;
}

FNFCIGETTEMPFILE(TemporaryName) {
  const int written = std::snprintf(pszTempName, static_cast<std::size_t>(cbTempName), "temporary-%d",
                                    ++Files(pv).temporaries);
  // snprintf returns the length it needed, so a value of cbTempName or more means the name was cut
  // off. "temporary-1" needs 12 bytes with its terminator.
  return written > 0 && written < cbTempName;
}

FNFCIFILEPLACED(FilePlaced) {
  (void)pccab, (void)pszFile, (void)cbFile, (void)fContinuation, (void)pv;
  return 0;
}

FNFCIGETNEXTCABINET(NextCabinet) {
  (void)pccab, (void)cbPrevCab, (void)pv;
  return FALSE;  // one cabinet only: it is never full
}

FNFCISTATUS(Status) {
  (void)cb1, (void)pv;
  // For statusCabinet, FCI takes the result as the cabinet's size, so cb2 goes back unchanged; for
  // the other statuses zero means carry on.
  return typeStatus == statusCabinet ? static_cast<long>(cb2) : 0;
}

// The fixed date, time and attributes keep the cabinet independent of the clock. The source must
// already be in files, since the open does not create it.
FNFCIGETOPENINFO(OpenSource) {
  *pdate = ((2026 - 1980) << 9) | (1 << 5) | 1;  // 1 January 2026, DOS date
  *ptime = 12 << 11;
  *pattribs = FILE_ATTRIBUTE_ARCHIVE;
  return MemoryOpen(pszName, _O_RDONLY | _O_BINARY, 0, err, pv);
}

}  // namespace

std::string MakeCabinet(const std::vector<CabinetEntry>& entries) {
  MemoryFiles files;
  CCAB cabinet{};
  // With both limits at the largest signed 32-bit value, size does not split the entries over
  // cabinets or folders.
  cabinet.cb = 0x7FFFFFFF;
  cabinet.cbFolderThresh = 0x7FFFFFFF;
  cabinet.setID = 1;
  std::strcpy(cabinet.szCab, kCabinetName);
  ERF error{};
  HFCI compressor = FCICreate(&error, FilePlaced, Alloc, Free, MemoryOpen, MemoryRead, MemoryWrite, MemoryClose, MemorySeek,
                              MemoryDelete, TemporaryName, &cabinet, &files);
  if (!compressor) return {};
  bool added = true;
  for (std::size_t i = 0; i < entries.size() && added; ++i) {
    // The source is keyed by index, apart from the name stored in the cabinet, so duplicate or odd
    // entry names cannot collide with each other or with the compressor's own files.
    std::string source = "source-" + std::to_string(i);
    files.files[source] = entries[i].content;
    std::string name = entries[i].name;
    added = FCIAddFile(compressor, source.data(), name.data(), FALSE, NextCabinet, Status, OpenSource,
                       tcompTYPE_MSZIP) != FALSE;
  }
  // The flush completes out.cab through the memory callbacks; it is skipped once an add has
  // failed.
  const bool flushed = added && FCIFlushCabinet(compressor, FALSE, NextCabinet, Status) != FALSE;
  // Runs on success and failure alike, while files is still alive for the callbacks it may make.
  FCIDestroy(compressor);
  if (!flushed) return {};
  const auto written = files.files.find(kCabinetName);
  return written == files.files.end() ? std::string() : written->second;
}

}  // namespace testing_support
