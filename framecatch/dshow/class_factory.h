// The class factory of a filter module and the work behind its four exports: a table of
// the classes the module serves, each with its creation function and registration data.
#pragma once

#include "framecatch/dshow/filter_setup.h"
#include "framecatch/dshow/unknown.h"

namespace dshow {

struct FactoryTemplate {
  const WCHAR* name;
  const CLSID* clsid;
  // Makes an object with no references (outer: the aggregating object or null);
  // null with *hr set on failure.
  CUnknown* (*create)(IUnknown* outer, HRESULT* hr);
  const FilterSetup* setup;
};

HRESULT GetClassObjectFrom(const FactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow();
HRESULT RegisterServers(const FactoryTemplate* templates, int count, bool registering);

}  // namespace dshow
