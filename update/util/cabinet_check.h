// Whether a file is a whole cabinet: its header's own length is the file's, and every
// data block lies inside the file and matches its stored checksum (blocks without one
// are taken as they are). Reads the file once, decompresses nothing: a download that
// was continued across requests is checked so before anything uses it.
#pragma once

#include <string>

// True when whole; otherwise false with what is wrong in reason.
bool IsWholeCabinet(const std::string& path, std::string& reason);
