// CBaseInputPin: an input pin with the IMemInputPin transport, for the project's own sinks.
//
// Threads. Connection, state changes, flushing and NotifyAllocator come from application threads
// under the pin lock. Receive comes on the upstream filter's streaming thread: it reads the
// filter state and the flags without the lock (they are atomic), and takes the pin lock only
// for the moment it adopts a media type attached to a sample.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <atomic>

#include "baseclasses/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;  // IMemInputPin, then CBasePin

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;  // a CMemAllocator when none yet
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;  // kept
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;  // E_NOTIMPL
  // CheckStreaming; anything but S_OK is returned as it is. Then the sample's properties go to
  // m_SampleProps; a media type attached to the sample is checked with CheckMediaType and adopted
  // (m_mt, through SetMediaType) with AM_SAMPLE_TYPECHANGED left in the flags. A refused type
  // returns VFW_E_INVALIDMEDIATYPE, sends EC_ERRORABORT and makes later samples fail with
  // VFW_E_RUNTIME_ERROR until the next EndFlush or Inactive. A subclass calls this first and
  // handles the sample when it returns S_OK. m_SampleProps.pMediaType is NULL afterwards.
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  // Receive for each sample in turn, until one does not answer S_OK.
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;  // S_OK

  // IPin: flushing. Subclasses that override call these too.
  STDMETHODIMP BeginFlush() override;  // m_bFlushing TRUE: Receive answers S_FALSE
  STDMETHODIMP EndFlush() override;    // m_bFlushing FALSE, runtime error cleared

  // S_OK when a sample may be received now: VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE while the
  // filter is stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a refused type change.
  // Any thread.
  virtual HRESULT CheckStreaming();
  BOOL IsFlushing() const { return m_bFlushing.load(std::memory_order_acquire); }
  BOOL IsReadOnly() const { return m_bReadOnly; }

  HRESULT Inactive() override;      // decommits the allocator (VFW_E_NO_ALLOCATOR without one)
  HRESULT BreakConnect() override;  // decommits and drops the allocator

 protected:
  IMemAllocator* m_pAllocator;           // under m_pLock; one reference
  BOOL m_bReadOnly;                      // under m_pLock
  std::atomic<BOOL> m_bFlushing;         // written under m_pLock; read by Receive
  std::atomic<BOOL> m_bRunTimeError;     // set by Receive; cleared by EndFlush and Inactive
  AM_SAMPLE2_PROPERTIES m_SampleProps;   // the streaming thread's, for the sample in Receive

 private:
  // Fills m_SampleProps from the sample; the attached media type, if any, goes to *pType.
  HRESULT ReadSampleProperties(IMediaSample* pSample, CMediaType* pType);
};
