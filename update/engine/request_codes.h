// The requests of the dialog to the engine: window messages posted to the worker's
// hidden window, both parameters 0, run one at a time in posting order.
#pragma once

#include <cstdint>

enum RequestCode : std::uint32_t {
  kRequestCheck = 1025,     // WM_USER + 1: read version.dat
  kRequestDownload = 1026,  // WM_USER + 2: build the update list, download the archives
  kRequestInstall = 1027,   // WM_USER + 3: close the product, install, recover on failure
};
