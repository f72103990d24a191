// The four exports of framecatch's library: its class factory, unloading, and
// registration, over a table with the one filter it serves.
#include "framecatch/dshow/class_factory.h"
#include "framecatch/frame_grabber_filter.h"

namespace {

const dshow::FactoryTemplate kTemplates[] = {
    {OLESTR("FC Image Grabber"), &CLSID_FrameGrabberFilter, framecatch::FrameGrabberFilter::CreateInstance,
     &framecatch::FrameGrabberFilter::Setup()},
};
constexpr int kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return dshow::GetClassObjectFrom(kTemplates, kTemplateCount, clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return dshow::CanUnloadNow(); }

STDAPI DllRegisterServer() { return dshow::RegisterServers(kTemplates, kTemplateCount, true); }

STDAPI DllUnregisterServer() { return dshow::RegisterServers(kTemplates, kTemplateCount, false); }
