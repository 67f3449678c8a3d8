/*
 * Plays a host timeline toward the filter, with counts, records, results and frames drawn from the
 * fuzzer's input. CFuzzedTimeline hands out faces through QueryInterface, and these forward their
 * calls to it. Video fetches meet in FetchFrame, which may build a CFuzzedFrame; that frame keeps
 * its own size and format, and its CopyTo reports back through RecordCopy. All of them draw from
 * one FuzzedDataProvider, so the order of calls decides which bytes become which answer. Counts
 * start at 0 and index checks use the last one reported, so a count must be asked for before an
 * index.
 */
#include "fuzz/fuzzed_host.h"

#include <string.h>

#include <climits>

#include <atomic>
#include <vector>

#include "pins/host_arithmetic.h"
#include "tools/reference_host/frame_layout.h"

namespace vt_fuzz {

namespace {

// The largest stream or item count the host reports.
const int kMaxCount = 4096;

// A face or item of the fuzzed host: counted into the host's tally, deleted at its last Release.
template <class TFace>
class CFuzzedHostObject : public CHostObject<TFace> {
 public:
  // The object keeps a plain reference, so the host must outlive it. The harness declares the host
  // before the filter, which is therefore destroyed first and can still release what it holds.
  explicit CFuzzedHostObject(CFuzzedTimeline& host)
      : CHostObject<TFace>(host.Tally()), m_host(host) {}

 protected:
  CFuzzedTimeline& m_host;
};

class CFuzzedStreamSelect final : public CFuzzedHostObject<IStreamSelect> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  int STDMETHODCALLTYPE IsStreamSelected(int nStream) override {
    return m_host.IsStreamSelected(nStream);
  }
};

// An item stores no answer: IsExcluded draws anew at each call, so the same item may say yes once
// and no the next time.
class CFuzzedTrackItem final : public CFuzzedHostObject<ITrackItem> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  VT_HOST_RESERVED(7) VT_HOST_RESERVED(8) VT_HOST_RESERVED(9) VT_HOST_RESERVED(10)
  VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13) VT_HOST_RESERVED(14)
  VT_HOST_RESERVED(15) VT_HOST_RESERVED(16)
  int STDMETHODCALLTYPE IsExcluded() override { return m_host.IsExcluded(); }
};

class CFuzzedTrackCollection final : public CFuzzedHostObject<ITrackCollection> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  int STDMETHODCALLTYPE GetCount() override { return m_host.TrackItemCount(); }
  // The reserved numbers count the interface's methods in order: GetCount is 3, this entry 4 and
  // GetItem 5.
  VT_HOST_RESERVED(4)
  HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) override {
    return m_host.GetTrackItem(nIndex, ppItem);
  }
};

// A pixel format code: mostly one of the four, sometimes any.
int PickPixelFormat(FuzzedDataProvider& in) {
  static const int kFormats[] = {HostPixelFormat::RGB24, HostPixelFormat::RGB32,
                                 HostPixelFormat::YV12, HostPixelFormat::YUY2};
  // Four draws in five take a known format. The fifth may be a code that GetHostFrameLayout cannot
  // lay out, which CopyTo then refuses.
  return in.ConsumeIntegralInRange<int>(0, 4) > 0 ? in.PickValueInArray(kFormats)
                                                  : in.ConsumeIntegral<int>();
}

// A side of a frame: mostly the one asked, else a small one or any.
int PickSide(FuzzedDataProvider& in, int nAsked) {
  // Choices 2 and 3 keep the asked side, so half the draws match the request. The small range
  // includes zero and negative sides.
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<int>(-2, 66);
    case 1: return in.ConsumeIntegral<int>();
    default: return nAsked;
  }
}

class CFuzzedFrame final : public CFuzzedHostObject<ISourceFrame> {
 public:
  CFuzzedFrame(CFuzzedTimeline& host, int nAskedWidth, int nAskedHeight)
      : CFuzzedHostObject(host),
        m_in(host.Input()),
        m_nAskedWidth(nAskedWidth),
        m_nAskedHeight(nAskedHeight),
        m_nWidth(PickSide(m_in, nAskedWidth)),
        m_nHeight(PickSide(m_in, nAskedHeight)),
        m_nPixelFormat(PickPixelFormat(m_in)) {}

  HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) override {
    Check(pInfo != NULL && pInfo->cbSize == sizeof(FrameInfo),
          "a frame record without its size");
    // The result is drawn first because it decides what the record holds: the frame's real state
    // on success; on failure, either nothing new or fresh values that need not match the frame.
    const HRESULT hr = PickResult(m_in);
    if (SUCCEEDED(hr)) {
      pInfo->nWidth = m_nWidth;
      pInfo->nHeight = m_nHeight;
      pInfo->nPixelFormat = m_nPixelFormat;
      memset(pInfo->abReserved, m_in.ConsumeIntegral<BYTE>(), sizeof(pInfo->abReserved));
    } else if (m_in.ConsumeBool()) {
      // A failure that wrote anyway, most often what the caller would like to hear.
      pInfo->nWidth = PickSide(m_in, m_nAskedWidth);
      pInfo->nHeight = PickSide(m_in, m_nAskedHeight);
      pInfo->nPixelFormat = PickPixelFormat(m_in);
    }
    return hr;
  }
  VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6) VT_HOST_RESERVED(7)
  HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) override {
    Check(nArg3 == 1 && nArg4 == 1, "Resize without its fixed arguments");
    const HRESULT hr = PickResult(m_in);
    // Any success code counts, not just S_OK. The size is taken unchecked, so an impossible one
    // shows up later, when CopyTo fails to lay it out.
    if (SUCCEEDED(hr)) {
      m_nWidth = nWidth;
      m_nHeight = nHeight;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) override {
    Check(IsHostPixelFormat(nPixelFormat), "SetPixelFormat with a code the host has not");
    const HRESULT hr = PickResult(m_in);
    if (SUCCEEDED(hr)) m_nPixelFormat = nPixelFormat;
    return hr;
  }
  VT_HOST_RESERVED(10) VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13)
  VT_HOST_RESERVED(14)
  // Every row of every plane is written, so ASan sees the first byte past the buffer.
  HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) override {
    Check(pDest != NULL, "CopyTo without a destination");
    HostFrameLayout layout;
    // The layout follows the frame's present state and the caller's stride, not the size once
    // asked for. A refusal comes before any write and records nothing, so LastCopy keeps its
    // previous entry.
    if (FAILED(GetHostFrameLayout(m_nPixelFormat, m_nWidth, m_nHeight, cbStride, &layout))) {
      return E_INVALIDARG;
    }
    for (int iPlane = 0; iPlane < layout.cPlanes; ++iPlane) {
      const HostFramePlane& plane = layout.aPlanes[iPlane];
      for (int iRow = 0; iRow < plane.nRows; ++iRow) {
        // With an offset of 0 and a stride of 64, row 2 starts at byte 128. The cast makes the
        // product size_t, so a large stride times a row number does not overflow int. Just
        // cbRowBytes are written, leaving padding in a longer stride untouched.
        memset(pDest + plane.cbOffset + static_cast<size_t>(plane.cbStride) * iRow, 0xa5,
               static_cast<size_t>(plane.cbRowBytes));
      }
    }
    // Drawn after the rows are written, so a failed copy has filled the buffer too. It is still
    // recorded, with bSucceeded false.
    const HRESULT hr = m_in.ConsumeIntegralInRange<int>(0, 7) == 0 ? PickResult(m_in) : S_OK;
    FrameCopy copy;
    copy.pDest = pDest;
    copy.nPixelFormat = m_nPixelFormat;
    copy.nWidth = m_nWidth;
    copy.nHeight = m_nHeight;
    copy.cbSpan = layout.cbSpan;
    copy.bSucceeded = SUCCEEDED(hr);
    m_host.RecordCopy(copy);
    return hr;
  }
  VT_HOST_RESERVED(16) VT_HOST_RESERVED(17)
  // The conversion is the frame's own business: its state is its format already.
  HRESULT STDMETHODCALLTYPE Convert() override { return PickResult(m_in); }

 private:
  // Must stay declared ahead of the sizes and the format: members are initialised in declaration
  // order, and those three draw from it in the constructor.
  FuzzedDataProvider& m_in;
  const int m_nAskedWidth;
  const int m_nAskedHeight;
  int m_nWidth;
  int m_nHeight;
  int m_nPixelFormat;
};

// Stream numbers, times and the trailing arguments are ignored; just the asked size reaches the
// frame. The Begin and End calls leave no state behind, so a failed BeginPreview does not change
// what a later fetch may answer.
class CFuzzedFrameSource final : public CFuzzedHostObject<IFrameSourceEx> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  HRESULT STDMETHODCALLTYPE BeginPreview(int) override { return m_host.AnswerCall(); }
  HRESULT STDMETHODCALLTYPE EndPreview(int) override { return m_host.AnswerCall(); }
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetFrameAtTime(int, REFERENCE_TIME, ISourceFrame** ppFrame,
                                           int nWidth, int nHeight) override {
    return m_host.FetchFrame(ppFrame, nWidth, nHeight);
  }
  VT_HOST_RESERVED(8)
  HRESULT STDMETHODCALLTYPE BeginExport(int) override { return m_host.AnswerCall(); }
  HRESULT STDMETHODCALLTYPE EndExport() override { return m_host.AnswerCall(); }
  HRESULT STDMETHODCALLTYPE GetExportFrame(int, REFERENCE_TIME, ISourceFrame** ppFrame,
                                           int nWidth, int nHeight, int, int) override {
    return m_host.FetchFrame(ppFrame, nWidth, nHeight);
  }
};

// The queue's times are anything: reversed, negative, at the ends of the range.
class CFuzzedFrameQueue final : public CFuzzedHostObject<IFrameQueueSource> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5)
  HRESULT STDMETHODCALLTYPE GetQueuedFrame(int, int nArg2, int nArg3, ISourceFrame** ppFrame,
                                           int nWidth, int nHeight, REFERENCE_TIME* prtStart,
                                           REFERENCE_TIME* prtStop) override {
    Check(nArg2 == -1 && nArg3 == -1, "GetQueuedFrame without its fixed arguments");
    Check(prtStart != NULL && prtStop != NULL, "GetQueuedFrame without its times");
    // The times below are written whatever this result is, so a failed fetch also comes back with
    // times.
    const HRESULT hr = m_host.FetchFrame(ppFrame, nWidth, nHeight);
    FuzzedDataProvider& in = m_host.Input();
    *prtStart = in.ConsumeIntegral<REFERENCE_TIME>();
    if (in.ConsumeBool()) {
      // At most 1048576 units of 100 ns, about 0.1 s. The start can be any 64-bit value, so a
      // plain signed addition could overflow near the top of the range.
      const REFERENCE_TIME rtLength = in.ConsumeIntegralInRange<REFERENCE_TIME>(0, 1 << 20);
      *prtStop = host_arithmetic::WrappingSum(*prtStart, rtLength);
    } else {
      *prtStop = in.ConsumeIntegral<REFERENCE_TIME>();
    }
    return hr;
  }
};

}  // namespace

// Fail does not return, so no count is needed here.
ULONG CFuzzedTimeline::Release() { Fail("the filter released a source it holds no reference on"); }

HRESULT CFuzzedTimeline::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  enum Answer { Absent, Present, SuccessWithoutObject };
  // Drawn before the interface is looked at, so even an unknown one can get S_OK with a NULL
  // pointer. An exhausted input yields the lower bound, Absent.
  const int nAnswer = m_in.ConsumeIntegralInRange<int>(Absent, SuccessWithoutObject);
  if (nAnswer == Absent) return E_NOINTERFACE;
  if (nAnswer == SuccessWithoutObject) return S_OK;
  // Each Present answer builds a new face, even for an interface asked for before. The casts fix
  // the interface pointer before it becomes a void*.
  if (IsEqualGUID(riid, IID_IStreamSelect)) {
    *ppv = static_cast<IStreamSelect*>(new CFuzzedStreamSelect(*this));
  } else if (IsEqualGUID(riid, IID_ITrackCollection)) {
    *ppv = static_cast<ITrackCollection*>(new CFuzzedTrackCollection(*this));
  } else if (IsEqualGUID(riid, IID_IFrameSourceEx)) {
    *ppv = static_cast<IFrameSourceEx*>(new CFuzzedFrameSource(*this));
  } else if (IsEqualGUID(riid, IID_IFrameQueueSource)) {
    *ppv = static_cast<IFrameQueueSource*>(new CFuzzedFrameQueue(*this));
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CFuzzedTimeline::GetStreamCount(int* pnCount) {
  Check(pnCount != NULL, "GetStreamCount without a count");
  const HRESULT hr = m_in.ConsumeIntegralInRange<int>(0, 7) == 0 ? E_FAIL : S_OK;
  // A failure leaves m_nStreams at the count reported before, and index checks keep using that
  // one.
  if (FAILED(hr)) return hr;
  // Mostly a handful, sometimes many more than the records that follow. Not any count: the
  // roster asks for every record of the count it is given, so a run's time grows with it.
  m_nStreams = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(-2, 6)
                                  : m_in.ConsumeIntegralInRange<int>(INT_MIN, kMaxCount);
  *pnCount = m_nStreams;
  return S_OK;
}

HRESULT CFuzzedTimeline::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  Check(pInfo != NULL, "GetStreamInfo without a record");
  Check(nStream >= 0 && nStream < m_nStreams, "GetStreamInfo outside the stream count");
  if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) return E_FAIL;
  // Near the end of the input this may return fewer bytes than a record; the rest of *pInfo then
  // keeps what the caller put there.
  const std::vector<BYTE> record = m_in.ConsumeBytes<BYTE>(sizeof(StreamInfo));
  if (!record.empty()) memcpy(pInfo, record.data(), record.size());
  // Mostly one of the two kinds with a pin, whatever the record holds after the kind.
  const int nKindChoice = m_in.ConsumeIntegralInRange<int>(0, 3);
  // A choice above Video leaves the kind as the record's bytes, or the caller, set it.
  if (nKindChoice <= StreamInfo::Video) pInfo->nKind = nKindChoice;
  return S_OK;
}

HRESULT CFuzzedTimeline::GetDuration(int* pnMs) {
  Check(pnMs != NULL, "GetDuration without a duration");
  if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) return E_FAIL;
  *pnMs = m_in.ConsumeIntegral<int>();
  return S_OK;
}

int CFuzzedTimeline::IsStreamSelected(int nStream) {
  Check(nStream >= 0 && nStream < m_nStreams, "IsStreamSelected outside the stream count");
  // The range goes past 0 and 1 on both sides, so the filter also meets selection values that are
  // neither.
  return m_in.ConsumeIntegralInRange<int>(-1, 2);
}

int CFuzzedTimeline::TrackItemCount() {
  // Each call draws a new count and replaces the limit for GetTrackItem. After answers of 4 and
  // then 1, index 2 ends the run although the first count allowed it.
  m_nItems = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(-1, 4)
                                : m_in.ConsumeIntegralInRange<int>(INT_MIN, kMaxCount);
  return m_nItems;
}

HRESULT CFuzzedTimeline::GetTrackItem(int nIndex, ITrackItem** ppItem) {
  Check(ppItem != NULL, "GetItem without an out pointer");
  Check(nIndex >= 0 && nIndex < m_nItems, "GetItem outside the item count");
  return HandOut(m_in, ppItem, E_FAIL,
                 [&]() -> ITrackItem* { return new CFuzzedTrackItem(*this); });
}

HRESULT CFuzzedTimeline::FetchFrame(ISourceFrame** ppFrame, int nWidth, int nHeight) {
  // The out pointer must come in NULL because the answers without a frame leave it untouched.
  Check(ppFrame != NULL && *ppFrame == NULL, "a fetch without an empty out pointer");
  // Cleared even when the fetch fails, so a copy from an earlier frame cannot be taken for one of
  // this fetch.
  m_lastCopy = FrameCopy();
  // Building is deferred because the constructor draws from the input and the object is on the
  // heap: an answer without a frame must neither use up bytes nor leave an unowned frame.
  const auto frame = [&]() -> ISourceFrame* { return new CFuzzedFrame(*this, nWidth, nHeight); };
  // Four of the eight choices hand out a frame with success, one with a failure. An exhausted
  // input gives 0, so fetches report the end of the source once the bytes run out.
  switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return VT_E_END_OF_SOURCE;
    case 1:
      return E_FAIL;
    case 2:
      return S_OK;  // success, and no frame
    case 3:
      *ppFrame = frame();  // a frame that must go back all the same
      return E_UNEXPECTED;
    default:
      *ppFrame = frame();
      return m_in.ConsumeBool() ? S_OK : S_FALSE;
  }
}

}  // namespace vt_fuzz
