// CFilterBase: a DirectShow filter (IBaseFilter with IMediaFilter and IPersist, and
// IAMovieSetup) over pins that derived classes own. It keeps the state (stopped, paused,
// running), the graph it belongs to, the reference clock and the start time, and
// activates its connected pins when it leaves the stopped state.
//
// Threads: the graph's calls come from the application's threads and are serialised by
// the filter lock; the state is atomic, so streaming and client threads read it freely.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "framecatch/dshow/filter_setup.h"
#include "platform/com_server.h"

namespace dshow {

class CPinBase;

// Aggregatable: as a part of another object, its interfaces answer through the owner.
class CFilterBase : public platform::com::ComObject<IBaseFilter, IAMovieSetup> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

  // Registers or unregisters this filter's class with the registration data of SetupData.
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  virtual int GetPinCount() = 0;
  virtual CPinBase* GetPin(int index) = 0;

  // The server library this filter belongs to (its objects keep it loaded).
  platform::com::ServerModule& Module() const { return m_module; }
  FILTER_STATE State() const { return m_state.load(std::memory_order_acquire); }
  std::recursive_mutex& FilterLock() { return m_csFilter; }
  REFERENCE_TIME StartTime() const;
  // Sends an event to the graph's event sink; E_NOTIMPL outside a graph that has one.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

 protected:
  CFilterBase(platform::com::ServerModule& module, IUnknown* outer, const CLSID& clsid);
  ~CFilterBase() override;
  // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup.
  void* FindInterface(REFIID iid) override;

  // Leaving the stopped state: activates the connected pins.
  virtual HRESULT Activate();
  // Entering the stopped state: deactivates the connected pins.
  virtual HRESULT Deactivate();
  void SetState(FILTER_STATE state) { m_state.store(state, std::memory_order_release); }
  // The registration data that IAMovieSetup uses; null when there is none.
  virtual const FilterSetup* SetupData() const { return nullptr; }

 private:
  platform::com::ServerModule& m_module;
  // Serialises the graph's calls (state changes, connections) on this filter and its
  // pins; recursive, as pins call back into the filter while holding it.
  mutable std::recursive_mutex m_csFilter;
  // Written under m_csFilter; read without it by streaming and client threads.
  std::atomic<FILTER_STATE> m_state{State_Stopped};
  bool m_active = false;  // pins activated (under m_csFilter)
  const CLSID m_clsid;
  std::basic_string<WCHAR> m_name;   // the name the graph gave
  IFilterGraph* m_graph = nullptr;   // not counted: the graph holds the filter
  IMediaEventSink* m_eventSink = nullptr;  // the graph's, not counted either
  IReferenceClock* m_clock = nullptr;      // counted
  REFERENCE_TIME m_start = 0;
};

}  // namespace dshow
