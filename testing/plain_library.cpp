// Test-only: a shared library that loads and exports one function, but none of the
// COM server exports, for the tests that must find an export missing.
#if defined(_WIN32)
#define PLAIN_LIBRARY_EXPORT extern "C" __declspec(dllexport)
#else
#define PLAIN_LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PLAIN_LIBRARY_EXPORT int ZentuPlainLibraryAnswer() { return 42; }
