// CVantrelOutputPin: the fixed type, the buffer request and the start-only worker.
#include "pins/track_output_pin.h"

#include <cstring>

namespace {

const LONG kTrackWidth = 640;
const LONG kTrackHeight = 480;
// 25 units of 100 ns, as the offered type has always carried (not the 400000 of 25 frames/s).
const REFERENCE_TIME kTrackAvgTimePerFrame = 25;
// A 32-bit frame of the offered size, although the YV12 image needs only 460800 bytes.
const long kTrackBufferBytes = kTrackWidth * kTrackHeight * 4;

}  // namespace

// Every instance hands the base the same name, so the two pins of an item differ by the track flag
// and not by name.
CVantrelOutputPin::CVantrelOutputPin(const PinArgs& args, HRESULT* phr)
    : CTessorOutputPin(args, phr, L"Video"),
      m_pTrackItem(args.pTrackItem),
      m_nTrackFlag(args.nTrackFlag) {}

HRESULT CVantrelOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Position 0 is the one valid index; 1 and up end the enumeration with a success code, so
  // callers must compare with S_OK rather than use SUCCEEDED.
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;

  pmt->InitMediaType();
  VIDEOINFOHEADER* pvih =
      reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (pvih == NULL) return E_OUTOFMEMORY;
  // AllocFormatBuffer does not clear the block; zeroing leaves the source and target rectangles
  // empty and the bit rate 0.
  std::memset(pvih, 0, sizeof(VIDEOINFOHEADER));
  pvih->AvgTimePerFrame = kTrackAvgTimePerFrame;
  BITMAPINFOHEADER& bmi = pvih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = kTrackWidth;
  bmi.biHeight = kTrackHeight;
  bmi.biPlanes = 1;
  bmi.biBitCount = 12;
  bmi.biCompression = MEDIASUBTYPE_YV12.Data1;  // the FOURCC "YV12"
  // A full Y plane plus quarter-size V and U planes: 307200 + 76800 + 76800 bytes.
  bmi.biSizeImage = kTrackWidth * kTrackHeight * 3 / 2;
  pmt->SetSubtype(&MEDIASUBTYPE_YV12);
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  return S_OK;
}

// The format block is never read, so a type with a missing or different header passes too.
HRESULT CVantrelOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return E_INVALIDARG;
  return IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_YV12) ? S_OK : E_INVALIDARG;
}

HRESULT CVantrelOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (pAlloc == NULL || pProp == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  return RequestOneBuffer(pAlloc, pProp, kTrackBufferBytes);
}

STDMETHODIMP CVantrelOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  return CountProposal(pmt, pmt == NULL ? E_POINTER : S_OK, L"no proposal");
}

DWORD CVantrelOutputPin::ThreadProc() {
  WorkerShape shape = {};
  shape.bStartOnly = TRUE;
  // The steps object lives on the worker's stack and outlasts RunWorker, which takes it by
  // reference.
  CNoWorkerSteps steps;
  return RunWorker(shape, steps);
}
