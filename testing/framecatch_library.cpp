/*
 * Loads the filter library once and reaches its objects through the exported COM entry points, as
 * a chain: export, class factory, filter. The lookups use m_library unchecked, so Loaded must be
 * true before any of them is called.
 */
#include "testing/framecatch_library.h"

#include "testing/test_programs.h"

namespace testing_support {

FramecatchLibrary::FramecatchLibrary() : m_library(platform::DynamicLibrary::Load(LibraryBeside("framecatch"))) {}

FramecatchLibrary::GetClassObjectFunction FramecatchLibrary::GetClassObject() const {
  return m_library->FindFunction<GetClassObjectFunction>("DllGetClassObject");
}

FramecatchLibrary::ServerFunction FramecatchLibrary::CanUnloadNow() const {
  return m_library->FindFunction<ServerFunction>("DllCanUnloadNow");
}

IClassFactory* FramecatchLibrary::Factory() const {
  const GetClassObjectFunction entry = GetClassObject();
  IClassFactory* factory = nullptr;
  if (entry == nullptr ||
      FAILED(entry(CLSID_FrameGrabberFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  return factory;
}

IBaseFilter* FramecatchLibrary::CreateGrabber() const {
  IClassFactory* factory = Factory();
  if (factory == nullptr) return nullptr;
  IBaseFilter* filter = nullptr;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  // The factory is needed only for the creation, so its reference is given back whether or not a
  // filter was made.
  factory->Release();
  return filter;
}

}  // namespace testing_support
