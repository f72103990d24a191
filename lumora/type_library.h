// The type library of ILU and the IDispatch calls that go through it. Windows: the
// library embedded in the DLL (resource TYPELIB 1), registered with the system, and
// the type information of ILU loaded from the registered library once per process.
// Linux: no type libraries exist; the two methods are dispatched from a table.
//
// Safe from any thread (the type information is loaded under a process-wide lock).
#pragma once

#include <string>

#include "lumora/ilu.h"

namespace lumora {

HRESULT RegisterTypeLibrary(const std::string& modulePath);
HRESULT UnregisterTypeLibrary();

HRESULT DispatchTypeInfoCount(UINT* count);
HRESULT DispatchTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
HRESULT DispatchIdsOfNames(LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
HRESULT DispatchInvoke(ILU* object, DISPID member, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argumentError);

}  // namespace lumora
