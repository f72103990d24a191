// Cabinet extraction: every file of a Microsoft cabinet into one folder.
// Windows: SetupIterateCabinetW with the per-file routing below, the folders on the way
// to each file checked for links and held while the Setup API writes it. Linux:
// libmspack (MSZIP, LZX, Quantum) with the same routing, each file decoded into an
// unnamed file in its folder that takes its name only when whole, so that a damaged
// cabinet never leaves half a file, nor a temporary name that a file of the product
// could have. Every file and folder is made through the confined tree
// (platform/confined_tree.h): nothing is written through a link.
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

#include "platform/confined_tree.h"
#include "update/util/file_operations.h"  // LogLineSink, CabinetFileGate

// Non-zero when every file of the cabinet was handled; 0 when either argument is empty,
// the cabinet cannot be read, an entry was refused or a file could not be written.
// Files before a failure stay written. The log gets a line per refused entry only.
// Without a tree, one that is confined to nothing (paths used as given, no link
// followed at their last step).
int ExtractCabinet(const std::string& targetFolder, const std::string& cabinetPath, const LogLineSink& log = {},
                   const CabinetFileGate& gate = {}, platform::ConfinedTree* tree = nullptr);

// The system's error code after the last ExtractCabinet on this thread (GetLastError
// on Windows; on Linux the decoder's error, or errno of a failed write).
unsigned long CabinetLastError();

// --- the routing, shared by both backends ---

// True when a name from a cabinet stays inside the target folder (see above).
bool IsSafeCabinetEntryName(const std::string& nameInCabinet);

// The full target name of a file: "%s%s" or "%s\%s" (the local separator), cut at 259
// UTF-16 units. Backslashes inside the name become the local separator.
std::string ComposeCabinetTarget(const std::string& targetFolder, const std::string& nameInCabinet);

// Checks the name, asks the gate and creates the folders for one file through the tree;
// empty when the file is refused (and logged), else the full target name.
std::string RouteCabinetFile(const std::string& targetFolder, const std::string& nameInCabinet,
                             const std::string& cabinetPath, const LogLineSink& log, const CabinetFileGate& gate,
                             platform::ConfinedTree& tree);
