// The four exports of the in-process server, and its registration: the type library
// first, then the class's keys under HKEY_CLASSES_ROOT.
#include "lumora/image_upload.h"
#include "lumora/type_library.h"
#include "platform/com_registration.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"

// The build names the exports (undecorated in both bitnesses; see
// cmake/com_server_exports.cmake).
#if defined(_WIN32)
#define LUMORA_EXPORT extern "C"
#else
#define LUMORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace lumora {
namespace {

platform::com::ServerModule g_module;

const platform::com::ClassEntry kClasses[] = {{&kClsidLU, &CImageUpload::Create}};

std::string ModulePath() {
  return platform::DynamicLibrary::PathContaining(reinterpret_cast<const void*>(&CImageUpload::Create));
}

std::vector<platform::com::RegistrationKey> RegistrationKeys() {
  platform::com::ClassRegistration registration;
  registration.clsid = kClsidLU;
  registration.description = kClassDescription;
  registration.progId = kProgId;
  registration.versionIndependentProgId = kVersionIndependentProgId;
  // The short form keeps the path free of blanks for loaders that split at them.
  registration.modulePath = platform::ShortPathForm(ModulePath());
  registration.threadingModel = "Apartment";
  registration.typeLib = kLibId;
  registration.programmable = true;
  return platform::com::StandardClassKeys(registration);
}

}  // namespace
}  // namespace lumora

LUMORA_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return platform::com::GetClassObject(lumora::g_module, lumora::kClasses, clsid, iid, object);
}

LUMORA_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return platform::com::CanUnloadNow(lumora::g_module); }

LUMORA_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() try {
  const HRESULT typeLibrary = lumora::RegisterTypeLibrary(lumora::ModulePath());
  if (FAILED(typeLibrary)) return typeLibrary;
  return platform::com::RegisterKeys(lumora::RegistrationKeys()) ? S_OK : SELFREG_E_CLASS;
} catch (...) {
  return E_OUTOFMEMORY;
}

LUMORA_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() try {
  const bool removed = platform::com::UnregisterKeys(lumora::RegistrationKeys());
  lumora::UnregisterTypeLibrary();
  return removed ? S_OK : SELFREG_E_CLASS;
} catch (...) {
  return E_OUTOFMEMORY;
}
