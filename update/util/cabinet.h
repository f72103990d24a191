// Cabinet extraction: every file of a Microsoft cabinet into one folder.
// Windows: SetupIterateCabinetW with the per-file routing below. Linux: libmspack
// (MSZIP, LZX, Quantum) with the same routing, each file written under a temporary
// name beside its target and renamed into place, so that a damaged cabinet never
// leaves half a file under the real name.
//
// Routing of one file: the target folder is created (CreateFolderTree); a name that is
// rooted, names a drive or a stream (":"), is empty or has a ".." segment is refused
// with a log line, and the extraction fails; otherwise the full name is "%s%s" (target
// ending with a separator) or "%s\%s", cut at 259 UTF-16 units, and the folder parts
// inside the name are created below the target folder.
//
// Plain functions on the calling thread; nothing is kept between calls.
#pragma once

#include <string>

#include "update/util/file_operations.h"  // LogLineSink, CabinetFileGate

// Non-zero when every file of the cabinet was handled; 0 when either argument is empty,
// the cabinet cannot be read, an entry was refused or a file could not be written.
// Files before a failure stay written. The log gets a line per refused entry only.
int ExtractCabinet(const std::string& targetFolder, const std::string& cabinetPath, const LogLineSink& log = {},
                   const CabinetFileGate& gate = {});

// The system's error code after the last ExtractCabinet on this thread (GetLastError
// on Windows; on Linux the decoder's error, or errno of a failed write).
unsigned long CabinetLastError();

// --- the routing, shared by both backends ---

// True when a name from a cabinet stays inside the target folder (see above).
bool IsSafeCabinetEntryName(const std::string& nameInCabinet);

// The full target name of a file: "%s%s" or "%s\%s" (the local separator), cut at 259
// UTF-16 units. Backslashes inside the name become the local separator.
std::string ComposeCabinetTarget(const std::string& targetFolder, const std::string& nameInCabinet);

// Checks the name, asks the gate and creates the folders for one file; empty when the
// file is refused (and logged), else the full target name.
std::string RouteCabinetFile(const std::string& targetFolder, const std::string& nameInCabinet,
                             const std::string& cabinetPath, const LogLineSink& log, const CabinetFileGate& gate);
