// CPatternSource: the smallest source filter made of kit classes, to show the kit working
// inside a real graph. One output pin, 16-bit mono PCM at 8000 Hz; its worker delivers a fixed
// number of 10 ms samples whose bytes follow a pattern known to the tests (PatternByte), with
// times i * 10 ms .. (i + 1) * 10 ms, then one end-of-stream, and idles until the pin is
// deactivated.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>

#include "baseclasses/streams.h"
#include "tests/support/test_timeouts.h"

class CPatternSource;

class CPatternSourcePin : public CAMThread, public CBaseOutputPin {
 public:
  static constexpr LONG kSampleBytes = 160;                  // 10 ms of 8000 Hz 16-bit mono
  static constexpr REFERENCE_TIME kSampleDuration = 100000;  // 10 ms

  CPatternSourcePin(CPatternSource* pFilter, CCritSec* pLock, LONG cSamples, HRESULT* phr);
  ~CPatternSourcePin() override;

  // Byte j of sample i, and the hash of a whole sample, for the tests' expectations.
  static BYTE PatternByte(LONG lSample, LONG j);
  static std::uint64_t PatternHash(LONG lSample);

  HRESULT CheckMediaType(const CMediaType* pmt) override;  // the one offered type only
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // Asks for 2 buffers of kSampleBytes (more when downstream asks for more); refuses a grant
  // smaller than one sample.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT Active() override;    // commits, then starts the worker
  HRESULT Inactive() override;  // tells the worker to leave, decommits, waits for it
  // Renderers report lateness on every sample; this source has nothing to adjust.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  DWORD ThreadProc() override;

  LONG Delivered() const { return m_cDelivered.load(std::memory_order_acquire); }
  HRESULT LastDeliverResult() const { return m_hrLastDeliver.load(std::memory_order_acquire); }
  // TRUE once the worker has delivered its end-of-stream (or given up after a refusal).
  BOOL WaitForWorkerDone(DWORD dwMs = kGenerousWaitMs) { return m_evWorkerDone.Wait(dwMs); }

 private:
  HRESULT DeliverOne(LONG lSample);

  const LONG m_cSamples;
  CAMEvent m_evExit;        // manual reset; set by Inactive (and the destructor)
  CAMEvent m_evWorkerDone;  // manual reset; set by the worker when it has nothing left to send
  // Written by the worker, read by the test thread; the counters order nothing else.
  std::atomic<LONG> m_cDelivered{0};  // Deliver calls answered S_OK in this activation
  std::atomic<HRESULT> m_hrLastDeliver{S_OK};
};

class CPatternSource : public CBaseFilter {
 public:
  // A new source delivering cSamples per activation, with one reference for the caller.
  static HRESULT Create(LONG cSamples, CPatternSource** ppSource);
  ~CPatternSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : NULL; }

  CPatternSourcePin& Pin() { return m_Pin; }
  IPin* OutputPin() { return &m_Pin; }  // no reference added
  // The one type the pin offers (PCM, WAVEFORMATEX).
  static HRESULT OfferedType(CMediaType* pmt);

 private:
  explicit CPatternSource(LONG cSamples);

  CCritSec m_csFilter;  // the filter and pin lock
  CPatternSourcePin m_Pin;
};
