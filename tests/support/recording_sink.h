// CRecordingSink: a renderer-like test filter with one input pin that records everything an
// upstream output pin sends it (CSinkRecorder), checks the stream's protocol, and can be told how
// to answer: which media types it takes and offers, what allocator (if any) it supplies and what
// buffer size that allocator grants, what Receive returns, whether Receive blocks, and a media
// type attached to the next buffer it hands out (a dynamic format change).
//
// A CRendererSink whose stream hooks are the recording: the renderer base brings the renderer
// flag, the pin and EC_COMPLETE (at once for an end-of-stream that takes effect while it runs,
// at the next Run for one that arrives while paused; a flush or a stop drops it). Unlike a
// renderer it never waits for the clock or for Run: Receive returns at once unless the gate
// holds it, so the upstream worker keeps its own pace. Every Receive call is recorded, also those
// turned away; the recorder checks the protocol itself, as each sample arrives.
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
// Lock order: the renderer base's m_csFilter, then m_csStream, then m_mxConfig and the
// recorder's lock, which are leaves. A Receive held at the gate holds none of them; BeginFlush
// and Stop release it before they take m_csStream. Calls out of the filter (NotifyEvent, the
// upstream pin's QueryAccept) are made with neither leaf held.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "baseclasses/streams.h"
#include "tests/support/recording_allocator.h"
#include "tests/support/seeking_pass_through.h"
#include "tests/support/sink_recorder.h"
#include "tools/sinks/renderer_sink.h"

class CRecordingSink : public CRendererSink {
 public:
  // A new sink with one reference for the caller. Creates its allocator, so COM must be
  // initialised on the calling thread.
  static HRESULT Create(CRecordingSink** ppSink);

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
    return Pin().GetNotifiedAllocator(ppAllocator);
  }

  // ---- dynamic format changes (while connected)
  // As a renderer proposes a change: the upstream pin's QueryAccept(mt); on S_OK the type goes
  // onto the next buffer. Returns QueryAccept's answer (S_FALSE: refused, nothing attached).
  HRESULT ProposeMediaType(const AM_MEDIA_TYPE& mt);
  // Attaches mt to the next buffer without asking. VFW_E_NO_ALLOCATOR when the upstream pin
  // does not use the sink's allocator.
  HRESULT AttachMediaTypeToNextBuffer(const AM_MEDIA_TYPE& mt);

  // ---- seeking (set before the sink joins a graph)
  // TRUE: the sink answers IMediaSeeking with a pass-through to its upstream pin, as a
  // renderer does. FALSE (the default): no IMediaSeeking.
  void PassSeekingUpstream(BOOL bPass) { m_bPassSeeking = bPass; }
  CSeekingPassThrough& SeekingPassThrough() { return m_SeekingPassThrough; }

  CSinkRecorder& Recorder() { return m_Recorder; }

  // IMediaSeeking when PassSeekingUpstream is on; the rest the renderer base's.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

 protected:
  // ---- the recording, as the renderer base's hooks
  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT GetInputMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT GetInputAllocator(IMemAllocator** ppAllocator) override;
  HRESULT GetInputAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  void InputAllocatorNotified(IMemAllocator* pAllocator) override;
  HRESULT StartStreaming() override;
  void StopStreaming(BOOL bCompleted) override;
  // The recorder answers every call itself (and holds it at its gate); never reached.
  HRESULT RenderSample(IMediaSample* pSample) override { return E_UNEXPECTED; }
  HRESULT OnReceive(IMediaSample* pSample) override;
  // Recorded, then the base's; answered S_OK whatever the state, as the kit's pin does.
  HRESULT OnEndOfStream() override;
  void OnBeginFlush() override;
  void OnEndFlush() override;
  void OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  friend class CRendererSink;  // CreateSink

  CRecordingSink(CRecordingAllocator* pAllocator, HRESULT* phr);

  CSinkRecorder m_Recorder;
  std::atomic<BOOL> m_bPassSeeking{FALSE};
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
  CSeekingPassThrough m_SeekingPassThrough;  // over the base's input pin
};
