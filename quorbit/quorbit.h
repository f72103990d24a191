// quorbit: the usage-statistics library's boundary with the client.
//
// The client loads the library by name, binds the three exports and calls them from
// any of its threads: SetUserInfo with the signed-in user, and
// RePortProtectionSoftwareInfo whenever it wants the installed security products
// checked. A background thread sends the reports; the library stops it when it is
// unloaded.
#pragma once

#if defined(_WIN32)
#define QUORBIT_CDECL __cdecl
#else
#define QUORBIT_CDECL
#endif

#if defined(QUORBIT_BUILDING)
#if defined(_WIN32)
#define QUORBIT_API __declspec(dllexport)
#else
#define QUORBIT_API __attribute__((visibility("default")))
#endif
#else
#define QUORBIT_API
#endif

extern "C" {

// Exists for the client to bind; does nothing. Being cdecl, it ignores whatever
// arguments a client passes.
QUORBIT_API void QUORBIT_CDECL AddIntoQOB();
// Replaces the user text that reports carry as their ID; null is the empty text.
QUORBIT_API void QUORBIT_CDECL SetUserInfo(const wchar_t* userText);
// Checks which configured protection products are installed and queues a report when
// that set changed since the last report. The result carries no information.
QUORBIT_API int QUORBIT_CDECL RePortProtectionSoftwareInfo();

}  // extern "C"

// The exports' types, for clients that bind them by name.
using AddIntoQOBFunction = void(QUORBIT_CDECL*)();
using SetUserInfoFunction = void(QUORBIT_CDECL*)(const wchar_t*);
using RePortProtectionSoftwareInfoFunction = int(QUORBIT_CDECL*)();
