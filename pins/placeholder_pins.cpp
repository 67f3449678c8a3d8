// Stand-ins for the video and track-mode pins (see the header).
//
// Locks: the media type and allocator calls run under the pin lock (the filter's m_Lock) as the
// kit calls them; the seek log has its own leaf lock because tests read it from their thread.
// The worker takes no lock.
#include "pins/placeholder_pins.h"

#include <limits>
#include <cstring>

namespace {

// One order for the seek calls of every stand-in in the process.
std::atomic<LONG> g_nSeekSequence(0);


}  // namespace

CPlaceholderPin::CPlaceholderPin(const PinArgs& args, HRESULT* phr, Worker worker,
                                 int nFrameWidth, int nFrameHeight)
    : CTessorOutputPin(args, phr, L"Video"),
      m_Worker(worker),
      m_nFrameWidth(nFrameWidth),
      m_nFrameHeight(nFrameHeight),
      m_nSourceWidth(args.nSourceWidth),
      m_nSourceHeight(args.nSourceHeight),
      m_nSeekCalls(0) {
  std::memset(m_aSeekCalls, 0, sizeof(m_aSeekCalls));
}

int CPlaceholderPin::SeekCalls(PlaceholderSeekCall* pCalls, int nMax) const {
  CAutoLock lock(&m_SeekLogLock);
  const int nCopy = nMax < m_nSeekCalls ? nMax : m_nSeekCalls;
  for (int i = 0; i < nCopy; ++i) pCalls[i] = m_aSeekCalls[i];
  return nCopy;
}

BOOL CPlaceholderPin::StepGateOpen() const {
  return m_hStepEvent.Check();
}

void CPlaceholderPin::RecordSeekCall(PlaceholderSeekCall::Kind kind, REFERENCE_TIME rtStart,
                                     REFERENCE_TIME rtStop, double dRate) {
  CAutoLock lock(&m_SeekLogLock);
  if (m_nSeekCalls == kMaxSeekCalls) return;
  PlaceholderSeekCall& call = m_aSeekCalls[m_nSeekCalls++];
  call.kind = kind;
  call.nSequence = ++g_nSeekSequence;
  call.rtStart = rtStart;
  call.rtStop = rtStop;
  call.dRate = dRate;
}

HRESULT CPlaceholderPin::SetStartPosition(REFERENCE_TIME rtStart) {
  RecordSeekCall(PlaceholderSeekCall::StartPosition, rtStart, 0, 0.0);
  return S_OK;
}

HRESULT CPlaceholderPin::DeliverBeginFlush() {
  RecordSeekCall(PlaceholderSeekCall::BeginFlush, 0, 0, 0.0);
  return CTessorOutputPin::DeliverBeginFlush();
}

HRESULT CPlaceholderPin::DeliverEndFlush() {
  RecordSeekCall(PlaceholderSeekCall::EndFlush, 0, 0, 0.0);
  return CTessorOutputPin::DeliverEndFlush();
}

HRESULT CPlaceholderPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
  RecordSeekCall(PlaceholderSeekCall::NewSegment, tStart, tStop, dRate);
  return CTessorOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

LONG CPlaceholderPin::FrameBytes() const {
  if (m_nFrameWidth <= 0 || m_nFrameHeight <= 0) return 0;
  // The pixel count of two ints fits 64 bits; four bytes of each may not. (LONG is 32-bit on
  // every target, unlike long.)
  const LONGLONG llPixels = static_cast<LONGLONG>(m_nFrameWidth) * m_nFrameHeight;
  const LONGLONG llMaxBytes = std::numeric_limits<LONG>::max();
  return llPixels > llMaxBytes / 4 ? 0 : static_cast<LONG>(llPixels * 4);
}

HRESULT CPlaceholderPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  return IsEqualGUID(*pmt->Type(), MEDIATYPE_Video) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPlaceholderPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  const LONG lBytes = FrameBytes();
  // A frame without a picture offers nothing.
  if (iPosition > 0 || lBytes == 0) return VFW_S_NO_MORE_ITEMS;

  pmt->InitMediaType();
  VIDEOINFOHEADER* pvih =
      reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (pvih == NULL) return E_OUTOFMEMORY;
  std::memset(pvih, 0, sizeof(VIDEOINFOHEADER));
  pvih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  pvih->bmiHeader.biWidth = m_nFrameWidth;
  pvih->bmiHeader.biHeight = m_nFrameHeight;
  pvih->bmiHeader.biPlanes = 1;
  pvih->bmiHeader.biBitCount = 32;
  pvih->bmiHeader.biCompression = BI_RGB;
  pvih->bmiHeader.biSizeImage = static_cast<DWORD>(lBytes);
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetTemporalCompression(FALSE);
  pmt->SetSampleSize(static_cast<ULONG>(lBytes));
  return S_OK;
}

HRESULT CPlaceholderPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (pAlloc == NULL || pProp == NULL) return E_POINTER;
  const LONG lBytes = FrameBytes();
  if (lBytes == 0) return E_FAIL;
  pProp->cBuffers = 1;
  pProp->cbBuffer = lBytes;
  ALLOCATOR_PROPERTIES actual;
  std::memset(&actual, 0, sizeof(actual));
  const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < lBytes ? E_FAIL : S_OK;
}

// Nothing to fetch: every iteration is the end of the source (end-of-stream once, then polls),
// and counts as the fetch a new segment waits for.
class CPlaceholderPin::CEndOfSourceSteps : public CWorkerSteps {
 public:
  HRESULT Fetch() override { return VT_E_END_OF_SOURCE; }
  BOOL HasUsableFetch() override { return FALSE; }
  HRESULT DeliverFetched() override { return S_FALSE; }
  void Advance() override {}
  void ReleaseFetched() override {}
};

BOOL CPlaceholderPin::StepsAtGate() const { return m_Worker == kSteppingWorker; }

DWORD CPlaceholderPin::ThreadProc() {
  WorkerShape shape = {};
  shape.bStepping = m_Worker == kSteppingWorker;
  CEndOfSourceSteps steps;
  return RunWorker(shape, steps);
}
