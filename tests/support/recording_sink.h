// CRecordingSink: a renderer-like test filter with one input pin that records everything an
// upstream output pin sends it (CSinkRecorder), checks the stream's protocol, and can be told how
// to answer: which media types it takes and offers, what allocator (if any) it supplies and what
// buffer size that allocator grants, what Receive returns, whether Receive blocks, and a media
// type attached to the next buffer it hands out (a dynamic format change).
//
// Unlike a renderer it never waits for the clock or for Run: Receive returns at once unless the
// gate holds it, so the upstream worker keeps its own pace. Like a renderer it sends EC_COMPLETE
// (S_OK, its IBaseFilter) when an end-of-stream takes effect while it runs; one that arrives
// while paused is sent at the next Run, and a flush or a stop drops it.
//
// Typical use, with the recorder's waits bounding every step:
//     CComRef<CRecordingSink> pSink;
//     ASSERT_EQ(S_OK, CRecordingSink::Create(&pSink));
//     pSink->AcceptPartialType(MEDIATYPE_Video);
//     pSink->GrantBuffers(4096, 1);              // the source sees a grant it did not ask for
//     ... connect and run ...
//     ASSERT_TRUE(pSink->Recorder().WaitForEndOfStream());
//     EXPECT_THAT(pSink->Recorder().Violations(), testing::IsEmpty());
//
// Lock order: m_csFilter (the filter and pin lock) before m_mxConfig and the recorder's lock;
// those two are leaves. Calls out of the filter (NotifyEvent, the upstream pin's QueryAccept)
// are made with neither leaf held.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <vector>

#include "baseclasses/streams.h"
#include "tests/support/recording_allocator.h"
#include "tests/support/sink_recorder.h"
#include "tools/sinks/renderer_completion.h"

class CRecordingSink;

class CRecordingInputPin : public CBaseInputPin {
 public:
  CRecordingInputPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // The allocator NotifyAllocator was given, AddRef'd (NULL before a connection).
  HRESULT GetNotifiedAllocator(IMemAllocator** ppAllocator);
  HRESULT GetConnectedPin(IPin** ppPin);

 private:
  CRecordingSink* const m_pSink;  // the owner
};

class CRecordingSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  // A new sink with one reference for the caller. Creates its allocator, so COM must be
  // initialised on the calling thread.
  static HRESULT Create(CRecordingSink** ppSink);
  ~CRecordingSink() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ---- media types (set before connecting)
  // Accepts every type; the default. AcceptType / AcceptPartialType replace it with a list.
  void AcceptAnyType();
  HRESULT AcceptType(const AM_MEDIA_TYPE& mt);  // an exact type, format block included
  // GUID_NULL is a wildcard for that part; the format block is not compared.
  void AcceptPartialType(const GUID& majortype, const GUID& subtype = GUID_NULL,
                         const GUID& formattype = GUID_NULL);
  // Types the pin enumerates, in order; none by default.
  HRESULT AddPreferredType(const AM_MEDIA_TYPE& mt);

  // ---- allocator (set before connecting)
  // FALSE: GetAllocator answers VFW_E_NO_ALLOCATOR, as the platform's renderers do, and the
  // upstream pin brings its own. TRUE (the default): the sink's CRecordingAllocator.
  void SupplyAllocator(BOOL bSupply);
  // GetAllocatorRequirements answers these (E_NOTIMPL until called).
  void ReportRequirements(const ALLOCATOR_PROPERTIES& props);
  // The sink's allocator grants this buffer size and count whatever is asked (0 keeps the ask).
  void GrantBuffers(LONG cbBuffer, LONG cBuffers);
  // The sink's allocator reports the grant but hands out samples of only cbSamples bytes: a
  // downstream whose samples are smaller than it agreed to.
  void ShrinkSamples(LONG cbSamples) { m_pAllocator->ShrinkSamples(cbSamples); }
  // What the upstream pin asked of the sink's allocator; FALSE when it never asked.
  BOOL LastAllocatorRequest(ALLOCATOR_PROPERTIES* pRequest);
  // TRUE when NotifyAllocator was handed the sink's own allocator.
  BOOL UsesOwnAllocator();
  // The allocator NotifyAllocator was handed, AddRef'd; VFW_E_NO_ALLOCATOR before that.
  HRESULT GetNotifiedAllocator(IMemAllocator** ppAllocator) {
    return m_Pin.GetNotifiedAllocator(ppAllocator);
  }

  // ---- dynamic format changes (while connected)
  // As a renderer proposes a change: the upstream pin's QueryAccept(mt); on S_OK the type goes
  // onto the next buffer. Returns QueryAccept's answer (S_FALSE: refused, nothing attached).
  HRESULT ProposeMediaType(const AM_MEDIA_TYPE& mt);
  // Attaches mt to the next buffer without asking. VFW_E_NO_ALLOCATOR when the upstream pin
  // does not use the sink's allocator.
  HRESULT AttachMediaTypeToNextBuffer(const AM_MEDIA_TYPE& mt);

  CSinkRecorder& Recorder() { return m_Recorder; }
  IPin* InputPin() { return &m_Pin; }  // no reference added
  LONG CompletesSent();                // EC_COMPLETE notifications sent so far

  // CBaseFilter
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : NULL; }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IAMFilterMiscFlags: a renderer, so the graph waits for its EC_COMPLETE.
  STDMETHODIMP_(ULONG) GetMiscFlags() override;

 private:
  friend class CRecordingInputPin;

  explicit CRecordingSink(CRecordingAllocator* pAllocator);

  // The pin's side.
  HRESULT CheckType(const CMediaType* pmt);
  HRESULT PreferredType(int iPosition, CMediaType* pMediaType);
  HRESULT OfferAllocator(IMemAllocator** ppAllocator);
  HRESULT Requirements(ALLOCATOR_PROPERTIES* pProps);
  void OnAllocatorNotified(IMemAllocator* pAllocator);
  void OnEndOfStreamTookEffect();
  void DropPendingComplete();
  void SendComplete();

  CCritSec m_csFilter;  // the filter and pin lock
  CSinkRecorder m_Recorder;
  const CComRef<CRecordingAllocator> m_pAllocator;  // the sink's own; set at creation

  std::mutex m_mxConfig;  // guards the members below; a leaf lock
  BOOL m_bAcceptAny = TRUE;
  std::vector<CMediaType> m_ExactTypes;
  std::vector<CMediaType> m_PartialTypes;
  std::vector<CMediaType> m_PreferredTypes;
  BOOL m_bSupplyAllocator = TRUE;
  BOOL m_bReportRequirements = FALSE;
  ALLOCATOR_PROPERTIES m_Requirements = {};
  BOOL m_bOwnAllocatorNotified = FALSE;
  CRendererCompletion m_Completion;
  LONG m_cCompletesSent = 0;

  CRecordingInputPin m_Pin;  // last: built after the members it reads
};
