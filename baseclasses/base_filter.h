// CBaseFilter: the IBaseFilter every kit filter builds on. It keeps the filter state, the clock,
// the graph's event sink and the pin version, and drives the pins through state changes: going up
// (Stopped -> Paused) it calls Active on every connected pin, going down (-> Stopped) Inactive,
// and Run passes the start time to every connected pin.
//
// Locks. m_pLock is the lock the subclass hands in; a filter and its pins usually share it. The
// state changes and the methods that read or change the clock, the graph or the pins take it.
// Lock-free: GetState and IsActive/IsStopped (polled by the graph and by workers: m_State is
// atomic), StreamTime (callers hold the lock when they need it steady) and NotifyEvent, which
// workers call while the application thread may hold the lock waiting for them.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <atomic>

#include "baseclasses/com_base.h"
#include "baseclasses/ref_time.h"
#include "baseclasses/registration.h"
#include "baseclasses/sync.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  // pLock is required and must outlive the filter. phr is not written: construction cannot fail.
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr = NULL);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup, then CUnknown's IUnknown.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;

  // IMediaFilter. Stop: from Paused or Running, Inactive on every connected pin; the first
  // failure is returned but every pin is still deactivated and the filter ends Stopped.
  // Pause: from Stopped, Active on every connected pin; when one fails, the pins activated so far
  // are deactivated again, the failure is returned and the filter stays Stopped. From Running it
  // just becomes Paused. Run: from Stopped it calls this->Pause() first (virtual, so a subclass's
  // Pause runs); then records tStart and calls Run(tStart) on every connected pin.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;  // m_State, S_OK
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;        // holds a reference
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;       // AddRef'd, may be NULL

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;  // by pin id; VFW_E_NOT_FOUND
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  // Keeps the graph and its IMediaEventSink as weak (unreferenced) pointers: the graph owns the
  // filter. A NULL graph leaves it. The name is copied (cleared when pName is NULL).
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;  // E_NOTIMPL

  // IAMovieSetup: the filter mapper entry from GetSetupData; S_FALSE when it answers NULL.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;

  // The subclass's table, in this order after the destructor.
  // Clock time minus the Run start time; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(CRefTime& rtStream);
  virtual LONG GetPinVersion();
  // The pins: GetPin(n) for 0 <= n < GetPinCount(), NULL otherwise. Called under m_pLock.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  virtual LPAMOVIESETUP_FILTER GetSetupData();  // NULL: nothing to register

  // The graph's IMediaEventSink::Notify; E_NOTIMPL outside a graph. EC_COMPLETE carries this
  // filter's IBaseFilter as parameter 2, as the graph expects. Any thread, no lock: the sink
  // pointer only changes in JoinFilterGraph, which the graph calls while the filter is stopped.
  HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  BOOL IsActive();   // Paused or Running; any thread
  BOOL IsStopped();  // any thread
  // Tells pin enumerators that the set of pins changed (they then answer out of sync).
  void IncrementPinVersion();

 protected:
  std::atomic<FILTER_STATE> m_State;  // written under m_pLock; read anywhere
  IReferenceClock* m_pClock;          // under m_pLock; one reference held
  CRefTime m_tStart;                  // under m_pLock; start time given to Run
  CLSID m_clsid;                      // constant
  CCritSec* m_pLock;                  // the filter lock; not owned
  WCHAR* m_pName;                     // under m_pLock; new[]'d copy or NULL
  IFilterGraph* m_pGraph;             // under m_pLock; weak
  IMediaEventSink* m_pSink;           // under m_pLock (changed only while stopped); weak
  std::atomic<LONG> m_PinVersion;     // any thread

 private:
  friend class CEnumPins;  // takes m_pLock around GetPinCount and GetPin

  // Inactive on every connected pin; the first failure, or S_OK.
  HRESULT DeactivateConnectedPinsLocked(int nPins);
  // Registers (or only unregisters) the setup data with the filter mapper.
  HRESULT RegisterSetupData(BOOL bRegister);
};
