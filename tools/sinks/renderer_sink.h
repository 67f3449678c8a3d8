// CRendererSink: the base of the project's own sinks. A kit filter with one input pin "In" that
// takes what its subclass accepts, hands every accepted sample to the subclass, checks the
// stream's protocol as it goes (CStreamProtocolChecker), tells the graph it is a renderer
// (IAMFilterMiscFlags) and sends EC_COMPLETE (S_OK, its IBaseFilter) when an end-of-stream takes
// effect while it runs. One that arrives while paused is sent at the next Run; a flush or a Stop
// drops it.
//
// Threads: the application's thread connects and changes state under m_csFilter; the upstream
// streaming thread calls Receive, EndOfStream and the flushes.
// Lock order: m_csFilter (the filter and pin lock), then m_csStream (a leaf). The subclass's
// streaming hooks run under m_csStream, so Stop waits for a sample being written and never
// runs beside it. No call leaves the filter (NotifyEvent) with m_csStream held.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "baseclasses/streams.h"
#include "tools/sinks/renderer_completion.h"
#include "tools/sinks/stream_protocol_checker.h"

// The bytes a sample carries: its buffer and an actual length inside the buffer (E_INVALIDARG
// otherwise, E_POINTER for a sample without a buffer).
HRESULT GetSampleBytes(IMediaSample* pSample, const BYTE** ppbData, LONG* pcbData);

class CRendererSink;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CRendererSink* pSink, CCritSec* pLock, HRESULT* phr);

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;

  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // The allocator NotifyAllocator was handed, AddRef'd; VFW_E_NO_ALLOCATOR before that.
  HRESULT GetNotifiedAllocator(IMemAllocator** ppAllocator);

  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CRendererSink* const m_pSink;  // the owner
};

class CRendererSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : NULL; }
  IPin* InputPin() { return &m_Pin; }  // no reference added

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // The protocol breaches seen so far.
  std::vector<std::string> Violations();
  LONG CompletesSent();  // EC_COMPLETE notifications sent so far

 protected:
  // A new Sink(args..., &hr) with one reference for the caller; the constructor reports its
  // failures through hr. A subclass with a private constructor befriends CRendererSink.
  template <class Sink, class... Args>
  static HRESULT CreateSink(Sink** ppSink, Args&&... args) {
    if (ppSink == NULL) return E_POINTER;
    *ppSink = NULL;
    return CallBehindWall([&] {
      HRESULT hr = S_OK;
      Sink* pSink = new (std::nothrow) Sink(std::forward<Args>(args)..., &hr);
      if (pSink == NULL) return E_OUTOFMEMORY;
      pSink->NonDelegatingAddRef();
      if (FAILED(hr)) {
        pSink->NonDelegatingRelease();
        return hr;
      }
      *ppSink = pSink;
      return S_OK;
    });
  }

  CRendererSink(LPCTSTR pName, REFCLSID clsid, HRESULT* phr);
  ~CRendererSink() override;

  // ---- what a subclass fills in

  // Whether the pin takes the type: S_OK, or VFW_E_TYPE_NOT_ACCEPTED (E_POINTER for NULL).
  // Any thread, no lock of the sink's held; reads only what the subclass fixed at creation.
  virtual HRESULT CheckInputType(const CMediaType* pmt) = 0;
  // The type was agreed at connection, or arrived on a sample (a format change) after
  // CheckInputType accepted it. Under m_csFilter; a failure refuses the type.
  virtual HRESULT SetInputType(const CMediaType* pmt) { return S_OK; }
  // Pause from Stopped, under m_csFilter and m_csStream, before the pin takes samples. A
  // failure leaves the filter stopped.
  virtual HRESULT StartStreaming() { return S_OK; }
  // Stop from Paused or Running, under m_csFilter and m_csStream, after the pin stopped taking
  // samples. bCompleted: the run's end-of-stream took effect.
  virtual void StopStreaming(BOOL bCompleted) {}
  // One sample the pin accepted (streaming, not flushing), on the streaming thread under
  // m_csStream. Its answer is Receive's.
  virtual HRESULT RenderSample(IMediaSample* pSample) = 0;
  // The stream's end took effect, on the streaming thread under m_csStream, before EC_COMPLETE
  // goes out.
  virtual void EndOfStreamReached() {}
  // Interfaces the input pin offers besides IPin, IQualityControl and IMemInputPin; called
  // from the pin's QueryInterface, no lock held. E_NOINTERFACE by default.
  virtual HRESULT QueryPinInterface(REFIID riid, void** ppv) { return E_NOINTERFACE; }

  // ---- what a sink that takes part in the connection fills in (the defaults are the kit's
  // input pin's: no preferred type, a memory allocator of the pin's, no requirements)

  // The pin's preferred types, as the kit's pin enumerates them (CBasePin::GetMediaType).
  virtual HRESULT GetInputMediaType(int iPosition, CMediaType* pmt);
  // IMemInputPin::GetAllocator, no lock of the sink's held.
  virtual HRESULT GetInputAllocator(IMemAllocator** ppAllocator);
  // IMemInputPin::GetAllocatorRequirements, no lock of the sink's held.
  virtual HRESULT GetInputAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps);
  // The upstream pin chose pAllocator (NotifyAllocator succeeded), no lock of the sink's held.
  virtual void InputAllocatorNotified(IMemAllocator* pAllocator) {}

  // ---- the stream as the pin hands it on; a sink that must see every call itself (one that
  // records them, holds a sample in Receive or answers for it) overrides these and calls the
  // base's for the protocol check, the completion and the hooks above. Streaming thread (the
  // flushes: the application's), no lock of the sink's held.

  // Every Receive call. The base's: the pin's verdict (connected, streaming, not flushing),
  // the protocol check and RenderSample under m_csStream; its answer is Receive's. A Receive
  // that waits must do so here, outside m_csStream, and return at BeginFlush and at Stop.
  virtual HRESULT OnReceive(IMediaSample* pSample);
  virtual HRESULT OnEndOfStream();
  virtual void OnBeginFlush();
  virtual void OnEndFlush();
  virtual void OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  CRendererInputPin& Pin() { return m_Pin; }

  // Under m_csStream, from a hook: the stream cannot go on. Receive's callers learn it through
  // EC_ERRORABORT (hr), sent once per run after the lock is left, because a source that retries
  // a refused sample would otherwise never reach its end.
  void AbortStream(HRESULT hr);
  // Sends what AbortStream recorded, if it has not gone out; no lock held. Receive and
  // EndOfStream call it themselves; a subclass calls it after an interface method of its own.
  void SendPendingAbort();

  CCritSec m_csFilter;  // the filter and pin lock
  CCritSec m_csStream;  // leaf: the checker, the completion state and the subclass's stream

 private:
  friend class CRendererInputPin;

  void SendComplete();

  // Under m_csStream.
  CStreamProtocolChecker m_Checker;
  LONG m_lNextSample = 0;            // index of the next Receive call, for the breach lines
  BOOL m_bStreaming = FALSE;         // between StartStreaming and StopStreaming
  CRendererCompletion m_Completion;
  BOOL m_bEndOfStream = FALSE;       // this run's end-of-stream took effect
  LONG m_cCompletesSent = 0;
  HRESULT m_hrAbortPending = S_OK;   // AbortStream's code until it is sent
  BOOL m_bAbortSent = FALSE;         // this run's EC_ERRORABORT went out

  CRendererInputPin m_Pin;  // last: built after the locks it uses
};
