// Test-only in-process COM server over the portable server plumbing: the four
// standard exports and one aggregatable class.
#include "testing/com_test_server.h"

#include "platform/com_registration.h"
#include "platform/com_server.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"

// The build names the exports (undecorated in both bitnesses; see
// cmake/com_server_exports.cmake).
#if defined(_WIN32)
#define TEST_SERVER_EXPORT extern "C"
#else
// Default visibility keeps the entry points findable by name even in a build that hides its
// symbols.
#define TEST_SERVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using platform::com::ComObject;
using testing_support::ITestCounter;

// Shared by the class objects and counters created here; DllCanUnloadNow answers from it.
platform::com::ServerModule g_module;

class TestCounter final : public ComObject<ITestCounter> {
 public:
  TestCounter(platform::com::ServerModule& module, IUnknown* outer) : ComObject(module, outer) {}

  HRESULT STDMETHODCALLTYPE Increment(LONG* count) override {
    // The pointer is checked before the count moves, so a refused call does not use up a number:
    // the first successful call gives 1.
    if (!count) return E_POINTER;
    *count = ++m_count;
    return S_OK;
  }

 protected:
  // The cast to ITestCounter* comes before the conversion to void*, because the caller uses the
  // result as that interface. Null means that the class does not offer the interface.
  void* FindInterface(REFIID iid) override {
    return IsEqualIID(iid, testing_support::kTestCounterIid) ? static_cast<ITestCounter*>(this) : nullptr;
  }

 private:
  LONG m_count = 0;
};

HRESULT CreateTestCounter(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject<ITestCounter>::Create<TestCounter>(module, outer, iid, object);
}

// Maps each CLSID to its creator for DllGetClassObject. A further class needs a row here and its
// own registration in Keys.
const platform::com::ClassEntry kClasses[] = {{&testing_support::kTestCounterClsid, &CreateTestCounter}};

// Registering and unregistering both build their keys here, so that what one writes the other
// removes.
std::vector<platform::com::RegistrationKey> Keys() {
  platform::com::ClassRegistration registration;
  registration.clsid = testing_support::kTestCounterClsid;
  registration.description = "Test Counter";
  registration.progId = testing_support::kTestCounterProgId;
  registration.versionIndependentProgId = testing_support::kTestCounterIndependentProgId;
  // The address of a function in this library finds the library's own path rather than that of the
  // program that loaded it.
  registration.modulePath = platform::DynamicLibrary::PathContaining(reinterpret_cast<const void*>(&CreateTestCounter));
  // "Both" lets COM create the object directly in the caller's apartment, single-threaded or
  // multithreaded.
  registration.threadingModel = "Both";
  return platform::com::StandardClassKeys(registration);
}

}  // namespace

TEST_SERVER_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return platform::com::GetClassObject(g_module, kClasses, clsid, iid, object);
}

TEST_SERVER_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return platform::com::CanUnloadNow(g_module); }

TEST_SERVER_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return platform::com::RegisterKeys(Keys()) ? S_OK : SELFREG_E_CLASS;
}

TEST_SERVER_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return platform::com::UnregisterKeys(Keys()) ? S_OK : SELFREG_E_CLASS;
}
