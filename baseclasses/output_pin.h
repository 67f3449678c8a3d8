// CBaseOutputPin: an output pin that delivers media samples to a downstream IMemInputPin through
// an allocator agreed at connection time.
//
// Threads. Connection and state changes (CheckConnect, CompleteConnect, BreakConnect, Active,
// Inactive) run on the application thread under the pin lock. A worker thread calls
// GetDeliveryBuffer, Deliver and DeliverEndOfStream without the lock while the application thread
// may hold it: those read only m_pAllocator, m_pInputPin and m_Connected, which change only while
// the filter is stopped (Connect and Disconnect refuse an active filter), that is never while a
// worker runs between Active and Inactive.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include "baseclasses/base_pin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                 LPCWSTR pName);
  ~CBaseOutputPin() override;

  // The subclass's table, in this order after CBasePin's.
  // The input pin's GetAllocatorRequirements (cbAlign 0 taken as 1), then its GetAllocator,
  // DecideBufferSize and NotifyAllocator(alloc, FALSE); when any of those fails, InitAllocator,
  // DecideBufferSize and NotifyAllocator(alloc, FALSE) with the same requirements. *pAlloc holds
  // one reference on success and is NULL on failure (the last failure is returned).
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  // Sets the allocator's properties (SetProperties) from the input pin's request and this pin's
  // needs. It must judge what SetProperties granted (the Actual argument), not what it asked for.
  // Under the pin lock.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  // E_NOINTERFACE without an allocator; else the allocator's GetBuffer. Worker thread, no lock.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  // VFW_E_NOT_CONNECTED without an input pin; else its Receive. Worker thread, no lock.
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);  // CoCreateInstance(CLSID_MemoryAllocator)
  // The connected pin's EndOfStream, BeginFlush, EndFlush, NewSegment; VFW_E_NOT_CONNECTED when
  // unconnected.
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Commit / Decommit the allocator; VFW_E_NO_ALLOCATOR without one (an unconnected pin).
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT CheckConnect(IPin* pPin) override;         // the peer's IMemInputPin, or VFW_E_NO_TRANSPORT
  HRESULT CompleteConnect(IPin* pReceivePin) override;  // DecideAllocator
  HRESULT BreakConnect() override;                    // decommits and drops allocator and input pin

  // Data never flows into an output pin, and no pin connects to one: the output pin always makes
  // the connection. ReceiveConnection answers E_UNEXPECTED and leaves the pin unconnected.
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EndOfStream() override;  // E_UNEXPECTED
  STDMETHODIMP BeginFlush() override;   // E_UNEXPECTED
  STDMETHODIMP EndFlush() override;     // E_UNEXPECTED

 protected:
  IMemAllocator* m_pAllocator;  // one reference; set and cleared only while stopped (see top)
  IMemInputPin* m_pInputPin;    // one reference; set and cleared only while stopped (see top)

 private:
  // GetAllocator-or-InitAllocator's second half: buffer sizes, then the input pin is told.
  HRESULT SizeAndNotifyAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc,
                                 const ALLOCATOR_PROPERTIES& request);
};
