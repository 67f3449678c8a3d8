// CVideoPinBase: the video pins' media types, buffer, proposals, restart, frame copy, clock and
// worker steps; CVideoOutputPin, the Playback pin.
//
// Locks: GetMediaType, SetMediaType and DecideBufferSize under the pin lock (the filter's m_Lock)
// as the kit calls them; the worker takes only the base's leaf m_PositionLock.
#include "pins/video_output_pin.h"

#include "pins/host_arithmetic.h"

using video_format::CopyPlan;
using video_format::RowLayout;

namespace {

// The host frame's rows into pBuffer as planned, and the data length they make.
HRESULT CopyRows(ISourceFrame* pFrame, BYTE* pBuffer, const CopyPlan& plan, long* pcbData) {
  // The plan fits the buffer, so its row length fits an int.
  const HRESULT hr = pFrame->CopyTo(pBuffer, static_cast<int>(plan.cbRow), plan.nCopyFlag);
  // A frame that failed to write itself leaves the buffer without its picture.
  if (FAILED(hr)) return hr;
  *pcbData = static_cast<long>(plan.cbData);
  return S_OK;
}

}  // namespace

// The worker's part of the protocol for a video pin: the frame at the clock (or the host's next
// queued one), delivered in one sample, and the clock moved one frame on.
class CVideoPinBase::CFrameSteps : public CWorkerSteps {
 public:
  explicit CFrameSteps(CVideoPinBase* pPin) : m_pPin(pPin) {}

  // The allocator may have committed fresh memory for this run (a new block, or another
  // allocator than the last run's).
  void OnWorkerStart() override { m_pPin->m_bFreshBuffer = TRUE; }

  // An unusable stream never reaches a worker (it connects to nothing); should one run, it asks
  // the host for nothing.
  HRESULT Fetch() override {
    m_fetch = FrameFetch();
    m_pPin->BeforeFrameFetch();
    m_pPin->ReadFrameFetchPosition(&m_fetch);
    if (!m_pPin->m_Stream.IsUsable() || m_pPin->m_pSource == NULL) return VT_E_NOT_READY;
    return m_pPin->FetchFrame(&m_fetch);
  }

  LONGLONG FetchPosition() const override { return m_fetch.rtNext; }

  BOOL TimeLimitApplies() override { return m_fetch.bUnderTimeLimit; }

  // A success without a frame is a failed fetch: nothing is dereferenced, the clock stays.
  BOOL HasUsableFetch() override { return m_fetch.frame ? TRUE : FALSE; }
  BOOL HoldsFetched() const override { return m_fetch.frame ? TRUE : FALSE; }

  HRESULT DeliverFetched() override {
    TimedFrame job = {m_fetch.frame.Get(), m_fetch.rtHostStart, m_fetch.rtHostStop};
    // A clock that a seek or a skip took to the end of the time range gives a defined start,
    // and a stop held at the latest time rather than one before the start.
    if (!m_fetch.bHostTimes) {
      job.rtStart = host_arithmetic::WrappingDifference(m_fetch.rtNext, m_fetch.rtSegment);
      job.rtStop = SaturatingSum(job.rtStart, m_pPin->m_Stream.FrameLength());
    }
    return m_pPin->DeliverFrame(job, m_fetch.nSeek);
  }

  void Advance() override {
    if (!m_fetch.bHostTimes) m_pPin->AdvanceFrameFrom(m_fetch.nSeek, m_fetch.rtNext);
  }

  void ReleaseFetched() override { m_fetch.frame.Reset(); }

 private:
  CVideoPinBase* const m_pPin;
  FrameFetch m_fetch;
};

// A frame written into a sample of the delivery sequence; a type attached to the sample is a
// proposal that the copy must follow.
class CVideoPinBase::CFrameFill final : public CSampleFill {
 public:
  CFrameFill(CVideoPinBase* pPin, ISourceFrame* pFrame) : m_pPin(pPin), m_pFrame(pFrame) {}

  HRESULT Fill(IMediaSample* pSample, BYTE* pBuffer, long cbBuffer, long* pcbData) override {
    AM_MEDIA_TYPE* pmt = NULL;
    pSample->GetMediaType(&pmt);
    if (pmt != NULL) {
      // Judged by this sample's own size; a refused type changes nothing: the copy keeps its
      // layout.
      m_pPin->AcceptProposal(pmt, TRUE, cbBuffer);
      DeleteMediaType(pmt);
    }
    return m_pPin->CopyFrameToSample(m_pFrame, pBuffer, cbBuffer, pcbData);
  }

 private:
  CVideoPinBase* const m_pPin;
  ISourceFrame* const m_pFrame;
};

CVideoPinBase::CVideoPinBase(const PinArgs& args, HRESULT* phr)
    : CTessorOutputPin(args, phr, L"Video"),
      m_Stream(reinterpret_cast<const BYTE*>(&args.video)),
      m_ullLayout(m_Stream.InitialLayout().Pack()),
      m_rtNext(0),
      m_bFreshBuffer(TRUE) {
  // Guarding a row costs about what painting 400 bytes of it does, and the row must be written
  // by the copy anyway: narrower pictures are painted whole, as are more rows than any in use.
  const int kLeastGuardedWidth = 1024;
  const LONGLONG kMostGuardedRows = 1 << 16;
  const LONGLONG cRows = video_format::Yv12RowCount(m_Stream.Height());
  if (m_nMode == BuildMode::Export && m_Stream.IsUsable() &&
      m_Stream.Width() >= kLeastGuardedWidth && cRows <= kMostGuardedRows) {
    // Apart from whatever the heap puts beside them: another worker's.
    m_rowGuards.reset(static_cast<BYTE*>(AllocateOwnLines(static_cast<size_t>(cRows))));
  }
}

CVideoPinBase::~CVideoPinBase() {}

HRESULT CVideoPinBase::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  return m_Stream.GetMediaType(iPosition, OffersLegacyFormat(), pmt);
}

HRESULT CVideoPinBase::CheckMediaType(const CMediaType* pmt) {
  return m_Stream.CheckMediaType(pmt);
}

HRESULT CVideoPinBase::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (pAlloc == NULL || pProp == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Stream.IsUsable()) return VFW_E_TYPE_NOT_ACCEPTED;

  return RequestOneBuffer(pAlloc, pProp, m_Stream.SampleBufferSize());
}

// Before the pin is connected there is no buffer to judge by yet; DecideBufferSize asks for one
// that holds every layout of the frame's own width.
STDMETHODIMP CVideoPinBase::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  const LONG cbGranted = GrantedBufferSize();
  return AcceptProposal(pmt, cbGranted > 0, cbGranted);
}

HRESULT CVideoPinBase::AcceptProposal(const AM_MEDIA_TYPE* pmt, BOOL bLimited, LONG cbLimit) {
  RowLayout layout = {};
  const WCHAR* pszReason = L"no proposal";
  HRESULT hr = m_Stream.ParseProposal(pmt, &layout, &pszReason);
  // Rows the buffer cannot hold would make every later copy fail: the proposal is refused and
  // the copies keep the layout they have. They are written in the connection's subtype.
  CopyPlan plan;
  if (hr == S_OK && bLimited &&
      video_format::PlanCopy(*m_mt.Subtype(), layout, m_Stream.Height(), cbLimit, &plan) ==
          VFW_E_BUFFER_OVERFLOW) {
    hr = S_FALSE;
    pszReason = L"rows the buffer cannot hold";
  }
  if (hr == S_OK) m_ullLayout.store(layout.Pack());
  return CountProposal(pmt, hr, pszReason);
}

// Inside the seek broadcast, while the worker is held at its run gate, delivering into a flushing
// downstream, or inside a fetch whose frame is then late.
HRESULT CVideoPinBase::SetStartPosition(REFERENCE_TIME rtStart) {
  StartSegmentAt(rtStart, [&] { m_rtNext.store(rtStart); });
  WaitForIterationWhilePaused();
  return S_OK;
}

void CVideoPinBase::RestartClockLocked() {
  CAutoLock lock(&m_PositionLock);
  m_rtNext.store(0);
  m_rtStart.store(0);
  m_nElapsedMs.store(0);
}

REFERENCE_TIME CVideoPinBase::SaturatingSum(REFERENCE_TIME a, REFERENCE_TIME b) {
  const REFERENCE_TIME kLatest = 0x7FFFFFFFFFFFFFFFLL;
  return a > kLatest - b ? kLatest : a + b;
}

void CVideoPinBase::CountSkip(REFERENCE_TIME rtSkip, REFERENCE_TIME rtNext) {
  const REFERENCE_TIME rtFrame = m_Stream.FrameLength();
  const LONGLONG llFrames = rtFrame > 0 ? rtSkip / rtFrame : 0;
  m_Counters.CountFramesSkipped(llFrames);
  Trace(VtTraceLevel::Info, VtTraceCategory::Lateness, L"lateness taken", S_OK, rtSkip, llFrames,
        rtNext);
}

void CVideoPinBase::ReadFrameFetchPosition(FrameFetch* pFetch) const {
  CAutoLock lock(&m_PositionLock);
  pFetch->nSeek = m_nSeekCount.load();
  pFetch->rtNext = m_rtNext.load();
  pFetch->rtSegment = m_rtStart.load();
}

// The test of the seek count and the store are one step, as for the audio position: a re-seek to
// the very frame just delivered keeps its position.
void CVideoPinBase::AdvanceFrameFrom(LONG nFetchSeek, REFERENCE_TIME rtFrom) {
  CAutoLock lock(&m_PositionLock);
  if (m_nSeekCount.load() != nFetchSeek || m_rtNext.load() != rtFrom) return;
  m_rtNext.store(host_arithmetic::WrappingSum(rtFrom, m_Stream.FrameLength()));
  m_nElapsedMs.store(host_arithmetic::WrappingSum32(m_nElapsedMs.load(), m_Stream.FrameLengthMs()));
}

HRESULT CVideoPinBase::FetchByMilliseconds(FrameFetch* pFetch) {
  return m_pSource->GetVideoFrame(m_nStream, host_arithmetic::Low32(pFetch->rtNext / 10000),
                                  &pFetch->frame, m_Stream.Width(), m_Stream.Height());
}

HRESULT CVideoPinBase::FetchFrame(FrameFetch* pFetch) { return FetchByMilliseconds(pFetch); }

const WorkerShape CVideoPinBase::kFreeRunningShape = {
    FALSE,  // bStartOnly
    FALSE,  // bStepping
    FALSE,  // bRecordsThread
    FALSE,  // bAppliesThreadMode: the default priority, outside background mode
    FALSE,  // bEndsBackgroundMode
    FALSE,  // bAppliesTimeLimit
    TRUE,   // bRaisesGraphEvents
};

const WorkerShape CVideoPinBase::kFreeRunningSilentShape = {
    FALSE,  // bStartOnly
    FALSE,  // bStepping
    FALSE,  // bRecordsThread
    FALSE,  // bAppliesThreadMode
    FALSE,  // bEndsBackgroundMode
    FALSE,  // bAppliesTimeLimit
    FALSE,  // bRaisesGraphEvents
};

DWORD CVideoPinBase::ThreadProc() {
  CFrameSteps steps(this);
  return RunWorker(Shape(), steps);
}

HRESULT CVideoPinBase::DeliverFrame(const TimedFrame& job, LONG nFetchSeek) {
  CFrameFill fill(this, job.pFrame);
  return DeliverSample(job.rtStart, job.rtStop, nFetchSeek, fill);
}

HRESULT CVideoPinBase::CopyFrameToSample(ISourceFrame* pFrame, BYTE* pBuffer, long cbBuffer,
                                         long* pcbData) {
  *pcbData = 0;
  // Read once: a proposal arriving meanwhile applies from the next frame on.
  const RowLayout layout = RowLayout::Unpack(m_ullLayout.load());
  const LONG nHeight = m_Stream.Height();
  CopyPlan plan;
  HRESULT hr = video_format::PlanCopy(*m_mt.Subtype(), layout, nHeight, cbBuffer, &plan);
  if (hr == S_FALSE) return S_OK;  // a subtype the pin does not write: an empty sample
  if (hr != S_OK) return hr;       // among them a copy that would not fit the buffer

  FrameInfo info = {};
  info.cbSize = sizeof(FrameInfo);
  // A frame that cannot say is treated as one to resize and convert, whatever its failing call
  // may have written into the record.
  if (FAILED(pFrame->GetFrameInfo(&info))) {
    info = FrameInfo();
    info.cbSize = sizeof(FrameInfo);
  }
  const BOOL bExportForm = m_nMode == BuildMode::Export;
  // The live form brings every frame to the pin's size. The export form relies on the host's
  // frame having the size it was asked for; one that has not is resized too, since its rows
  // would otherwise not fit the plan (and Convert only completes a conversion without resizing).
  // A frame that refused its size or format would lay out other rows than the plan's, past the
  // buffer perhaps: it is not copied, and its failure is returned.
  const BOOL bResize = info.nWidth != m_Stream.Width() || info.nHeight != nHeight;
  if (bResize) {
    hr = pFrame->Resize(m_Stream.Width(), nHeight, 1, 1);
    if (FAILED(hr)) return hr;
  }
  const BOOL bConvert = info.nPixelFormat != plan.nPixelFormat;
  if (bConvert) {
    hr = pFrame->SetPixelFormat(plan.nPixelFormat);
    if (FAILED(hr)) return hr;
    if (bExportForm && !bResize) pFrame->Convert();
  }
  if (!bExportForm || plan.nPixelFormat != HostPixelFormat::YV12) {
    return CopyRows(pFrame, pBuffer, plan, pcbData);
  }

  // The export form's YV12 is black wherever the host does not write. A frame as it was asked
  // for writes every row of the picture: only the margins are painted, and a guard at every
  // row's end shows whether the copy reached it. A frame that had to be resized or converted
  // (or one whose picture has odd sides) is painted whole first, and so is the run's first:
  // its buffer may be memory just committed, whose pages the guards' reads would map to the
  // system's zero page and their writes then copy, each copy flushing the address translations
  // of every core that runs a thread of the process (the other streams' workers among them).
  // Painted, the pages are written before they are read.
  BYTE* const pGuards = m_rowGuards.get();
  const BOOL bFreshBuffer = m_bFreshBuffer;
  m_bFreshBuffer = FALSE;
  if (!bResize && !bConvert && !bFreshBuffer && pGuards != NULL &&
      video_format::PrepareYv12Margins(pBuffer, cbBuffer, layout, m_Stream.Width(), nHeight,
                                       pGuards) == S_OK) {
    hr = CopyRows(pFrame, pBuffer, plan, pcbData);
    if (hr != S_OK || video_format::Yv12RowsWritten(pBuffer, cbBuffer, layout, m_Stream.Width(),
                                                    nHeight, pGuards)) {
      return hr;
    }
    // The host wrote less than its frame claims: what it leaves is black, not the last frame.
    *pcbData = 0;
  }
  hr = video_format::FillYv12Black(pBuffer, cbBuffer, layout, nHeight);
  if (hr != S_OK) return hr;
  return CopyRows(pFrame, pBuffer, plan, pcbData);
}
