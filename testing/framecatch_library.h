// Test-only: framecatch's filter library loaded from beside the tests, as a graph
// loads it, and filters made by its class factory.
#pragma once

#include <memory>

#include "framecatch/frame_grabber.h"
#include "platform/dynamic_library.h"

namespace testing_support {

class FramecatchLibrary {
 public:
  FramecatchLibrary();
  bool Loaded() const { return m_library != nullptr; }

  using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using ServerFunction = HRESULT(STDAPICALLTYPE*)();
  GetClassObjectFunction GetClassObject() const;
  ServerFunction CanUnloadNow() const;

  // The grabber's class factory, counted; null on failure.
  IClassFactory* Factory() const;
  // A new grabber filter, counted; null on failure.
  IBaseFilter* CreateGrabber() const;

 private:
  std::unique_ptr<platform::DynamicLibrary> m_library;
};

}  // namespace testing_support
