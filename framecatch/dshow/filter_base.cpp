/*
 * Drives a filter through stopped, paused and running and passes each change on to its connected
 * pins. Pause activates the pins once, Run goes through Pause if they are not active yet, and Stop
 * deactivates them; m_active, not the published state, decides whether that work is due. State
 * changes, clock and graph membership share the filter lock, which Run takes again through Pause
 * and which therefore has to be recursive. Pins are reached through GetPinCount and GetPin, so the
 * derived class decides what exists.
 */
#include "framecatch/dshow/filter_base.h"

#include <algorithm>
#include <vector>

#include "framecatch/dshow/enumerators.h"
#include "framecatch/dshow/filter_registration.h"
#include "framecatch/dshow/pin_base.h"

namespace dshow {

CFilterBase::CFilterBase(platform::com::ServerModule& module, IUnknown* outer, const CLSID& clsid)
    : ComObject(module, outer), m_module(module), m_clsid(clsid) {}

CFilterBase::~CFilterBase() {
  if (m_clock != nullptr) m_clock->Release();
}

void* CFilterBase::FindInterface(REFIID iid) {
  // IMediaFilter and IPersist are bases of IBaseFilter in a single chain, so one pointer answers
  // for all three.
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) return static_cast<IBaseFilter*>(this);
  if (iid == IID_IAMovieSetup) return static_cast<IAMovieSetup*>(this);
  return nullptr;
}

HRESULT STDMETHODCALLTYPE CFilterBase::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

// Stops at the first pin that fails and leaves the earlier ones active; Pause undoes that.
HRESULT CFilterBase::Activate() {
  for (int i = 0; i < GetPinCount(); ++i) {
    CPinBase* pin = GetPin(i);
    if (!pin->IsConnected()) continue;
    const HRESULT hr = pin->Active();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Goes on after a failure so that the remaining pins are still deactivated, and reports the first
// error.
HRESULT CFilterBase::Deactivate() {
  HRESULT result = S_OK;
  for (int i = 0; i < GetPinCount(); ++i) {
    CPinBase* pin = GetPin(i);
    if (!pin->IsConnected()) continue;
    const HRESULT hr = pin->Inactive();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT STDMETHODCALLTYPE CFilterBase::Stop() {
  std::lock_guard lock(m_csFilter);
  HRESULT hr = S_OK;
  if (m_active) {
    hr = Deactivate();
    // Cleared even if a pin failed, so a second Stop does not deactivate the pins again.
    m_active = false;
  }
  SetState(State_Stopped);
  return hr;
}

HRESULT STDMETHODCALLTYPE CFilterBase::Pause() {
  std::lock_guard lock(m_csFilter);
  if (!m_active) {
    const HRESULT hr = Activate();
    if (FAILED(hr)) {
      // Some pins may already be active. This calls Inactive on all connected pins, including
      // those Active never reached, so Inactive has to cope with that.
      Deactivate();
      return hr;
    }
    m_active = true;
  }
  SetState(State_Paused);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterBase::Run(REFERENCE_TIME start) {
  std::lock_guard lock(m_csFilter);
  // Activation follows whether the pins are active, not the state a derived class may
  // already have set: a run from stopped always pauses first.
  const FILTER_STATE before = m_active ? State() : State_Stopped;
  if (!m_active) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  m_start = start;
  // A Run while already running only replaces the start time; the pins are not told again.
  if (before != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CPinBase* pin = GetPin(i);
      if (!pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  SetState(State_Running);
  return S_OK;
}

// Answers at once from the atomic state, without the lock or the timeout, since state changes
// finish inside the call that makes them.
HRESULT STDMETHODCALLTYPE CFilterBase::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = State();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterBase::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard lock(m_csFilter);
  // The new clock is counted before the old one is released, so setting the same clock again
  // cannot drop its last reference in between.
  if (clock != nullptr) clock->AddRef();
  if (m_clock != nullptr) m_clock->Release();
  m_clock = clock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterBase::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  std::lock_guard lock(m_csFilter);
  *clock = m_clock;
  // Without a clock the caller gets null and still S_OK.
  if (m_clock != nullptr) m_clock->AddRef();
  return S_OK;
}

REFERENCE_TIME CFilterBase::StartTime() const {
  std::lock_guard lock(m_csFilter);
  return m_start;
}

HRESULT STDMETHODCALLTYPE CFilterBase::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  std::vector<IPin*> list;
  // These pointers are not counted here; the enumerator takes its own references.
  for (int i = 0; i < GetPinCount(); ++i) list.push_back(GetPin(i));
  *pins = CreatePinEnumerator(m_module, list);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CFilterBase::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  // A pin's id is its name, and the first match wins.
  for (int i = 0; i < GetPinCount(); ++i) {
    CPinBase* candidate = GetPin(i);
    if (candidate->Name() == id) return HandOut(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CFilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::lock_guard lock(m_csFilter);
  // Leaves room for the terminator: with MAX_FILTER_NAME at 128, a name of 200 characters is cut
  // to 127 and the zero goes to index 127.
  const std::size_t length = std::min<std::size_t>(m_name.size(), MAX_FILTER_NAME - 1);
  std::copy_n(m_name.data(), length, info->achName);
  info->achName[length] = 0;
  info->pGraph = m_graph;
  if (m_graph != nullptr) m_graph->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard lock(m_csFilter);
  m_graph = graph;
  m_name = name != nullptr ? name : std::basic_string<WCHAR>();
  // The graph's event sink, not counted for the same reason as the graph.
  m_eventSink = nullptr;
  if (graph != nullptr &&
      SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_eventSink))))
    m_eventSink->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterBase::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CFilterBase::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = nullptr;
  {
    std::lock_guard lock(m_csFilter);
    sink = m_eventSink;
  }
  // Called without the filter lock: the graph may be calling into this filter while
  // holding its own lock.
  return sink != nullptr ? sink->Notify(code, param1, param2) : E_NOTIMPL;
}

// A filter without registration data has nothing to do here and answers S_FALSE, which still
// counts as success.
HRESULT STDMETHODCALLTYPE CFilterBase::Register() {
  const FilterSetup* setup = SetupData();
  return setup != nullptr ? RegisterFilterServer(*setup) : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CFilterBase::Unregister() {
  const FilterSetup* setup = SetupData();
  return setup != nullptr ? UnregisterFilterServer(*setup) : S_FALSE;
}

}  // namespace dshow
