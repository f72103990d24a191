// The four exports of framecatch's library: its class factory, unloading, and
// registration, for the one filter it serves.
#include "framecatch/dshow/filter_registration.h"
#include "framecatch/frame_grabber_filter.h"
#include "platform/com_server.h"

namespace {

// Every object of this library keeps it loaded.
platform::com::ServerModule g_module;

const platform::com::ClassEntry kClasses[] = {{&CLSID_FrameGrabberFilter, framecatch::FrameGrabberFilter::Create}};

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return platform::com::GetClassObject(g_module, kClasses, clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return platform::com::CanUnloadNow(g_module); }

STDAPI DllRegisterServer() { return dshow::RegisterFilterServer(framecatch::FrameGrabberFilter::Setup()); }

STDAPI DllUnregisterServer() { return dshow::UnregisterFilterServer(framecatch::FrameGrabberFilter::Setup()); }
