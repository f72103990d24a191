/*
 * Implements the scriptable upload object: SetValue collects form fields, and ImageUp converts its
 * texts to ANSI, runs the upload on a worker thread and waits for it. The worker leaves a reply in
 * the request or a result code in the call, and ImageUp turns one of them into the returned text.
 * Failures reach the caller through that text, since both methods return S_OK.
 */
#include "lumora/image_upload.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "lumora/picture.h"
#include "lumora/type_library.h"
#include "lumora/upload_worker.h"
#include "platform/com_util.h"
#include "platform/http_client.h"

namespace lumora {

namespace {

constexpr DWORD kSafeForScripting = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// The caller's texts are NUL-terminated ANSI strings: a BSTR's embedded NUL ends the text.
std::optional<std::string> AnsiText(BSTR text) {
  std::optional<std::string> ansi = platform::com::BstrToAnsi(text);
  // Without a NUL, find gives npos and min keeps the full size; a text that could not be converted
  // stays nullopt.
  if (ansi) ansi->resize(std::min(ansi->size(), ansi->find('\0')));
  return ansi;
}

}  // namespace

CImageUpload::CImageUpload(platform::com::ServerModule& module, IUnknown* outer) : ComObject(module, outer) {}

HRESULT CImageUpload::Create(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject::Create<CImageUpload>(module, outer, iid, object);
}

// Each cast picks the base whose vtable the caller expects. IUnknown is not answered here, which
// is why the safety methods test for it separately, and no reference is added.
void* CImageUpload::FindInterface(REFIID iid) {
  if (IsEqualIID(iid, kIidILU) || IsEqualIID(iid, IID_IDispatch)) return static_cast<ILU*>(this);
  if (IsEqualIID(iid, IID_IObjectSafety)) return static_cast<IObjectSafety*>(this);
  return nullptr;
}

HRESULT CImageUpload::GetTypeInfoCount(UINT* count) { return DispatchTypeInfoCount(count); }

HRESULT CImageUpload::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) { return DispatchTypeInfo(index, lcid, info); }

HRESULT CImageUpload::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispatchIdsOfNames(names, count, lcid, ids);
}

HRESULT CImageUpload::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argumentError) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispatchInvoke(static_cast<ILU*>(this), member, lcid, flags, params, result, exception, argumentError);
}

HRESULT CImageUpload::SetValue(BSTR strKey, BSTR strValue) try {
  // The right side is evaluated first, so an exception while converting the value leaves no
  // half-made entry. A key that cannot be converted becomes the empty key.
  m_fields[AnsiText(strKey).value_or(std::string())] = AnsiText(strValue).value_or(std::string());
  return S_OK;
} catch (...) {
  return S_OK;  // the call never fails; a field that found no memory is not kept
}

std::string CutAtBreak(const std::string& reply) {
  // The reply is a NUL-terminated text: it ends at its first NUL, then at the first "<br>".
  const std::string text = reply.substr(0, reply.find('\0'));
  // The match is exact: "12<br>34" gives "12", while "<BR>" is kept. Without a match npos keeps
  // the whole text.
  return text.substr(0, text.find("<br>"));
}

HRESULT CImageUpload::ImageUp(BSTR strServer, BSTR strPort, BSTR strPath, BSTR strImgFileName, BSTR strImgParaName,
                              BSTR* strRet) {
  ImagingScope imaging;
  UploadCall call;
  UploadRequest request;
  std::unique_ptr<platform::HttpSession> session;
  try {
    request.server = AnsiText(strServer);
    request.port = AnsiText(strPort);
    request.objectPath = AnsiText(strPath);
    request.imageFile = AnsiText(strImgFileName);
    request.partName = AnsiText(strImgParaName);
    request.fields = &m_fields;
    // No agent name of the session's own and the user's proxy settings.
    session = platform::HttpSession::Create({});
    // A borrowed pointer: session stays alive in this function until after the join.
    request.session = session.get();

    // The upload runs on a thread of its own; this thread waits without pumping.
    std::thread worker([&request, &call] {
      // An exception leaving a thread's function would end the process, so it must be caught
      // inside the worker.
      try {
        UploadThreadProc(request, call);
      } catch (...) {
        request.response.reset();  // out of memory mid-way: reported as no reply
      }
    });
    // The worker uses this function's locals and m_fields by reference. Joining keeps them alive
    // for it and makes its results visible here without a lock.
    worker.join();
  } catch (const std::system_error& error) {
    // Reached when the thread could not be started, for example; with no response set, the result
    // code is returned below.
    std::printf("GetExitCodeThread %08X\n", static_cast<unsigned>(error.code().value()));
  } catch (...) {
  }

  if (strRet) {
    // An empty reply still counts as a reply and gives an empty text; only a missing one gives the
    // code.
    const std::string text = request.response ? CutAtBreak(*request.response) : std::to_string(call.resultCode);
    *strRet = platform::com::AnsiToBstr(text);
  }
  return S_OK;
}

HRESULT CImageUpload::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  if (!IsEqualIID(iid, IID_IUnknown) && !FindInterface(iid)) {
    *supported = *enabled = 0;
    return E_NOINTERFACE;
  }
  *supported = kSafeForScripting;
  *enabled = m_safetyOptions;
  return S_OK;
}

HRESULT CImageUpload::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  if (!IsEqualIID(iid, IID_IUnknown) && !FindInterface(iid)) return E_NOINTERFACE;
  if (mask & ~kSafeForScripting) return E_FAIL;
  // Only bits named in mask change: with 3 set, mask 1 and enabled 2 leave 2, because the enabled
  // bit outside the mask is ignored.
  m_safetyOptions = (m_safetyOptions & ~mask) | (enabled & mask);
  return S_OK;
}

}  // namespace lumora
