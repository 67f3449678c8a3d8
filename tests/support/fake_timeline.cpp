/*
 * Plays a timeline source whose streams, track items and failures a test sets up beforehand. Each
 * interface call opens a HostCall record, takes its answer from that state and logs the record
 * with the result. Optional interfaces are separate objects, made on first request, that forward
 * to the timeline's own methods. Audio and frame fetches first go through EnterFetch, which passes
 * the gate and takes a scripted outcome if one is queued, and then build a new chunk or frame.
 * m_mutex guards the shared state, and methods ending in Locked expect the caller to hold it.
 */
#include "tests/support/fake_timeline.h"

#include <algorithm>
#include <cstring>

namespace vt_test {

StreamInfo MakeAudioStream(const WAVEFORMATEX& wfx) {
  StreamInfo info = {};
  info.nKind = StreamInfo::Audio;
  info.wfx = wfx;
  return info;
}

// The size stored here is only reported to callers; fetched frames take the requested or the
// native size. The rate matters for queued frames, whose times are computed from it.
StreamInfo MakeVideoStream(int nWidth, int nHeight, double dFramesPerSecond, int nAspectX,
                           int nAspectY) {
  StreamInfo info = {};
  info.nKind = StreamInfo::Video;
  info.video.nWidth = nWidth;
  info.video.nHeight = nHeight;
  info.video.nAspectX = nAspectX;
  info.video.nAspectY = nAspectY;
  info.video.dFramesPerSecond = dFramesPerSecond;
  return info;
}

// All but the kind stays zero, so a video stream made this way has no frame rate and its queued
// fetches answer E_INVALIDARG.
StreamInfo MakeStreamOfKind(int nKind) {
  StreamInfo info = {};
  info.nKind = nKind;
  return info;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The optional faces of the source: tear-off objects that forward to the timeline.

template <class I>
class CFace : public CFakeObject<I> {
 public:
  // The timeline is held by plain reference, so a face must not be called after the timeline is
  // gone.
  CFace(CFakeHostCore& core, int nId, CFakeTimeline& timeline)
      : CFakeObject<I>(core, nId), m_timeline(timeline) {}
  // The pointer QueryInterface hands out.
  void* Interface() { return static_cast<I*>(this); }

 protected:
  // Logs the call after running body(call) when the caller may call at all.
  template <class Body>
  void Run(HostCall& call, Body body) {
    // A refused call skips the body, leaving the caller's out pointers untouched, but is still
    // logged, with E_UNEXPECTED.
    if (this->Callable(call.method)) {
      body();
    } else {
      call.hr = E_UNEXPECTED;
    }
    // Recording comes last so that the log entry holds what the body filled in.
    this->Record(call);
  }
  CFakeTimeline& m_timeline;
};

class CStreamSelectFace : public CFace<IStreamSelect> {
 public:
  using CFace::CFace;
  int STDMETHODCALLTYPE IsStreamSelected(int nStream) override {
    HostCall call = BeginCall(HostMethod::IsStreamSelected);
    call.nStream = nStream;
    // The method returns an int, so a refusal shows only in the record's hr, not to the caller.
    Run(call, [&] { call.nResult = m_timeline.IsStreamSelected(nStream); });
    return call.nResult;
  }
};

class CTrackCollectionFace : public CFace<ITrackCollection> {
 public:
  using CFace::CFace;
  int STDMETHODCALLTYPE GetCount() override {
    HostCall call = BeginCall(HostMethod::GetCount);
    Run(call, [&] { call.nResult = m_timeline.TrackItemCount(); });
    return call.nResult;
  }
  VT_HOST_RESERVED(4)
  HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) override {
    HostCall call = BeginCall(HostMethod::GetItem);
    // The record has the item index in nStream.
    call.nStream = nIndex;
    Run(call, [&] { call.hr = m_timeline.GetTrackItem(call, nIndex, ppItem); });
    return call.hr;
  }
};

class CFrameSourceExFace : public CFace<IFrameSourceEx> {
 public:
  using CFace::CFace;
  HRESULT STDMETHODCALLTYPE BeginPreview(int nArg) override {
    return BracketCall(HostMethod::BeginPreview, nArg);
  }
  HRESULT STDMETHODCALLTYPE EndPreview(int nArg) override {
    return BracketCall(HostMethod::EndPreview, nArg);
  }
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetFrameAtTime(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth,
                                           int nHeight) override {
    HostCall call = BeginCall(HostMethod::GetFrameAtTime);
    return TimedFetch(call, nStream, rtTime, ppFrame, nWidth, nHeight);
  }
  VT_HOST_RESERVED(8)
  HRESULT STDMETHODCALLTYPE BeginExport(int nArg) override {
    return BracketCall(HostMethod::BeginExport, nArg);
  }
  HRESULT STDMETHODCALLTYPE EndExport() override { return BracketCall(HostMethod::EndExport, 0); }
  HRESULT STDMETHODCALLTYPE GetExportFrame(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           int nAspectX, int nAspectY) override {
    HostCall call = BeginCall(HostMethod::GetExportFrame);
    // The aspect ratio is only logged; it does not change the frame that comes back.
    call.nAspectX = nAspectX;
    call.nAspectY = nAspectY;
    return TimedFetch(call, nStream, rtTime, ppFrame, nWidth, nHeight);
  }

 private:
  // All four preview and export calls get the same configured answer. Nothing here checks that a
  // begin is matched by an end.
  HRESULT BracketCall(HostMethod method, int nArg) {
    HostCall call = BeginCall(method);
    call.nArg1 = nArg;
    Run(call, [&] { call.hr = m_timeline.Bracket(); });
    return call.hr;
  }
  HRESULT TimedFetch(HostCall& call, int nStream, REFERENCE_TIME rtTime, ISourceFrame** ppFrame,
                     int nWidth, int nHeight) {
    // The arguments are stored before Run, so a refused call is logged with them too. llTime is in
    // 100 ns here, whereas GetVideoFrame logs milliseconds.
    call.nStream = nStream;
    call.llTime = rtTime;
    call.nWidth = nWidth;
    call.nHeight = nHeight;
    Run(call,
        [&] { call.hr = m_timeline.FetchFrame(call, nStream, rtTime, ppFrame, nWidth, nHeight); });
    return call.hr;
  }
};

class CFrameQueueFace : public CFace<IFrameQueueSource> {
 public:
  using CFace::CFace;
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5)
  HRESULT STDMETHODCALLTYPE GetQueuedFrame(int nStream, int nArg2, int nArg3,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           REFERENCE_TIME* prtStart,
                                           REFERENCE_TIME* prtStop) override {
    HostCall call = BeginCall(HostMethod::GetQueuedFrame);
    call.nStream = nStream;
    // The record numbers these one lower than the parameters: nArg2 goes to nArg1 and nArg3 to
    // nArg2.
    call.nArg1 = nArg2;
    call.nArg2 = nArg3;
    call.nWidth = nWidth;
    call.nHeight = nHeight;
    Run(call, [&] {
      call.hr =
          m_timeline.FetchQueuedFrame(call, nStream, ppFrame, nWidth, nHeight, prtStart, prtStop);
    });
    return call.hr;
  }
};

const char* FaceName(HostFace face) {
  switch (face) {
    case HostFace::StreamSelect: return "IStreamSelect";
    case HostFace::TrackCollection: return "ITrackCollection";
    case HostFace::FrameSourceEx: return "IFrameSourceEx";
    case HostFace::FrameQueueSource: return "IFrameQueueSource";
  }
  return "?";
}

// *pFace is written only on a match, so it may be read only after a true return.
bool FaceOf(REFIID riid, HostFace* pFace) {
  const struct {
    const IID* piid;
    HostFace face;
  } faces[] = {
      {&IID_IStreamSelect, HostFace::StreamSelect},
      {&IID_ITrackCollection, HostFace::TrackCollection},
      {&IID_IFrameSourceEx, HostFace::FrameSourceEx},
      {&IID_IFrameQueueSource, HostFace::FrameQueueSource},
  };
  for (const auto& entry : faces) {
    if (IsEqualGUID(riid, *entry.piid)) {
      *pFace = entry.face;
      return true;
    }
  }
  return false;
}

// One frame in 100 ns, as the video pins compute it.
REFERENCE_TIME FrameLengthOf(const StreamInfo& info) {
  const double dFps = info.video.dFramesPerSecond;
  // The result is truncated: 25 frames a second give 400000, 30 give 333333. A rate that is not
  // above zero gives 0, which FetchQueuedFrame treats as an unusable stream.
  return dFps > 0 ? static_cast<REFERENCE_TIME>((1000.0 / dFps) * 10000.0) : 0;
}

// Presets an out pointer to NULL, noting whether the caller had done so.
template <class T>
bool TakeOut(HostCall& call, T** ppOut) {
  if (ppOut == nullptr) {
    call.hr = E_POINTER;
    return false;
  }
  // The old value has to be read before the next line clears it.
  call.bOutPreset = *ppOut == nullptr;
  *ppOut = nullptr;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CFakeTimeline

CFakeTimeline::CFakeTimeline() : CFakeObject(m_coreStorage, kSourceId) {
  // The filter holds no reference on the bound source, so calls on it are legal at 0.
  m_core.tracker.Register("the timeline source", 0, false);
}

CFakeTimeline::~CFakeTimeline() = default;

// The returned index is the stream number for all later calls. A new stream reports its info
// successfully and starts its queue at frame 0.
int CFakeTimeline::AddStream(const StreamInfo& info, bool bSelected) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_streams.push_back({info, bSelected, S_OK, 0});
  return static_cast<int>(m_streams.size()) - 1;
}

void CFakeTimeline::SetStreamSelected(int nStream, bool bSelected) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // at() throws for an unknown stream, so a wrong index in a test's setup stops there, while the
  // host-facing calls check the range and return an answer.
  m_streams.at(nStream).bSelected = bSelected;
}



// Only GetStreamInfo looks at this code; fetches from the stream go on working. A success code has
// no effect, since the check there is FAILED.
void CFakeTimeline::FailStreamInfo(int nStream, HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_streams.at(nStream).hrInfo = hr;
}



// A later setting replaces the earlier one but affects new queries only; a face object already
// handed out keeps forwarding.
void CFakeTimeline::SetFace(HostFace face, FaceAnswer answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faces[face] = answer;
}

int CFakeTimeline::AddTrackItem(int nExcluded) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int nIndex = static_cast<int>(m_items.size());
  const std::string sDescription = "track item " + std::to_string(nIndex);
  // The item starts with no references because nobody outside holds it yet; GetTrackItem adds one
  // each time it hands the item out.
  const int nId = m_core.tracker.Register(sDescription, 0);
  m_objects.emplace_back(new CFakeTrackItem(m_core, nId, nExcluded));
  // m_items keeps a raw pointer beside the entry in m_objects, so the object must stay there as
  // long as the item can be asked for.
  m_items.push_back({static_cast<CFakeTrackItem*>(m_objects.back().get()), S_OK});
  return nIndex;
}

void CFakeTimeline::FailTrackItem(int nIndex, HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items.at(nIndex).hrGet = hr;
}


// Outcomes are appended and used up one per fetch, so two failures followed by one ExactBytes play
// in that order. A count of zero or less adds nothing.
void CFakeTimeline::ScriptFetches(FetchKind kind, const FetchOutcome& outcome, int nTimes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int i = 0; i < nTimes; ++i) m_script[static_cast<int>(kind)].push_back(outcome);
}


// The size replaces the requested one only when both values are above zero; otherwise frames come
// in the size the caller asks for.
void CFakeTimeline::SetNativeFrameSize(int nWidth, int nHeight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nNativeWidth = nWidth;
  m_nNativeHeight = nHeight;
}

void CFakeTimeline::SetQueuePosition(int nStream, int nFrame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The position counts frames, not time: 5 on a stream of 25 frames a second makes the next
  // queued frame start at 2000000, which is 200 ms.
  m_streams.at(nStream).llQueued = nFrame;
}

REFERENCE_TIME CFakeTimeline::FrameLength(int nStream) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FrameLengthOf(m_streams.at(nStream).info);
}

// ---- ITimelineSource

HRESULT STDMETHODCALLTYPE CFakeTimeline::QueryInterface(REFIID riid, void** ppv) {
  HostCall call = BeginCall(HostMethod::QueryInterface);
  call.iid = riid;
  HostFace face;
  // TakeOut runs first so that every later failure leaves *ppv NULL.
  if (!TakeOut(call, ppv)) {
    // E_POINTER
  } else if (IsEqualGUID(riid, IID_ITimelineSource)) {
    m_core.tracker.AddRef(kSourceId);
    *ppv = static_cast<ITimelineSource*>(this);
    call.nResultObject = kSourceId;
  } else if (!FaceOf(riid, &face)) {
    call.hr = E_NOINTERFACE;
  } else {
    // The record has the face's enum value in nStream.
    call.nStream = static_cast<int>(face);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Testing count first makes a face nobody has set Absent, and keeps operator[] from adding an
    // entry for it.
    switch (m_faces.count(face) != 0 ? m_faces[face] : FaceAnswer::Absent) {
      case FaceAnswer::Absent:
        call.hr = E_NOINTERFACE;
        break;
      // The call keeps the result it started with while *ppv stays NULL, so a caller has to test
      // the pointer as well as the result.
      case FaceAnswer::SuccessWithoutObject:
        break;
      case FaceAnswer::Present: {
        const FaceObject object = FaceLocked(face);
        // Faces are registered at 0, so the first query needs this reference as much as later ones
        // do.
        m_core.tracker.AddRef(object.nId);
        *ppv = object.pvInterface;
        call.nResultObject = object.nId;
        break;
      }
    }
  }
  Record(call);
  return call.hr;
}

// Each face is built once and then found in m_faceObjects, so repeated queries return the same
// pointer and count on the same tracker id.
CFakeTimeline::FaceObject CFakeTimeline::FaceLocked(HostFace face) {
  auto found = m_faceObjects.find(face);
  if (found != m_faceObjects.end()) return found->second;
  const int nId = m_core.tracker.Register(FaceName(face), 0);
  // Interface casts to the interface type before the pointer becomes void*. Converting the
  // object's address directly could give callers the wrong base once it is cast back.
  const auto adopt = [this](auto* pFace) {
    m_objects.emplace_back(pFace);
    return pFace->Interface();
  };
  FaceObject object = {nId, nullptr};
  switch (face) {
    case HostFace::StreamSelect:
      object.pvInterface = adopt(new CStreamSelectFace(m_core, nId, *this));
      break;
    case HostFace::TrackCollection:
      object.pvInterface = adopt(new CTrackCollectionFace(m_core, nId, *this));
      break;
    case HostFace::FrameSourceEx:
      object.pvInterface = adopt(new CFrameSourceExFace(m_core, nId, *this));
      break;
    case HostFace::FrameQueueSource:
      object.pvInterface = adopt(new CFrameQueueFace(m_core, nId, *this));
      break;
  }
  m_faceObjects[face] = object;
  return object;
}

HRESULT STDMETHODCALLTYPE CFakeTimeline::GetStreamCount(int* pnCount) {
  HostCall call = BeginCall(HostMethod::GetStreamCount);
  if (pnCount == nullptr) {
    call.hr = E_POINTER;
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reported count of 0 or more overrides the real one, and a negative one means the real
    // size. With two streams and a reported 5, GetStreamInfo still answers E_INVALIDARG for stream
    // 2. On failure *pnCount is not written.
    call.hr = m_hrStreamCount;
    if (SUCCEEDED(call.hr)) {
      *pnCount = m_nReportedStreamCount >= 0 ? m_nReportedStreamCount
                                              : static_cast<int>(m_streams.size());
      call.nResult = *pnCount;
    }
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeTimeline::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  HostCall call = BeginCall(HostMethod::GetStreamInfo);
  call.nStream = nStream;
  if (pInfo == nullptr) {
    call.hr = E_POINTER;
  } else {
    const StreamInfo zero = {};
    // The comparison covers every byte, padding included, and must happen before the info is
    // written. Unlike TakeOut, this does not clear the caller's structure, so a failure leaves it
    // as it was.
    call.bOutPreset = std::memcmp(pInfo, &zero, sizeof(StreamInfo)) == 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nStream < 0 || nStream >= static_cast<int>(m_streams.size())) {
      call.hr = E_INVALIDARG;
    } else if (FAILED(m_streams[nStream].hrInfo)) {
      call.hr = m_streams[nStream].hrInfo;
    } else {
      *pInfo = m_streams[nStream].info;
      call.nResult = pInfo->nKind;
    }
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeTimeline::GetDuration(int* pnMs) {
  HostCall call = BeginCall(HostMethod::GetDuration);
  if (pnMs == nullptr) {
    call.hr = E_POINTER;
  } else {
    // This notes whether the caller had zeroed the value; on failure it is left alone.
    call.bOutPreset = *pnMs == 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    call.hr = m_hrDuration;
    if (SUCCEEDED(call.hr)) {
      *pnMs = m_nDurationMs;
      call.nResult = m_nDurationMs;
    }
  }
  Record(call);
  return call.hr;
}

// Returns true when a scripted outcome was taken. Otherwise *pOutcome is untouched, so callers
// initialise it themselves.
bool CFakeTimeline::EnterFetch(HostCall& call, FetchKind kind, int nStream,
                               FetchOutcome* pOutcome) {
  // The gate is passed before m_mutex is taken. Waiting there with the lock held would block
  // fetches on other streams and the test's own setters. A gate that never opens is recorded as an
  // error, and the fetch then carries on.
  if (!m_core.gate.Pass(nStream)) {
    m_core.tracker.RecordError(std::string(HostMethodName(call.method)) +
                               " held at a gate the test never opened");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // There is one script per kind, not per stream, so whichever stream fetches first takes the
  // front entry. Timed and queued frame fetches share the video script.
  std::deque<FetchOutcome>& script = m_script[static_cast<int>(kind)];
  if (script.empty()) return false;
  *pOutcome = script.front();
  script.pop_front();
  return true;
}

// Null stands for both an index out of range and a stream of another kind. The pointer is good
// only while the lock is held, since adding a stream may move the entries.
CFakeTimeline::Stream* CFakeTimeline::StreamLocked(int nStream, int nKind) {
  if (nStream < 0 || nStream >= static_cast<int>(m_streams.size())) return nullptr;
  return m_streams[nStream].info.nKind == nKind ? &m_streams[nStream] : nullptr;
}

template <class T, class... Args>
T* CFakeTimeline::AdoptLocked(const std::string& sDescription, Args&&... args) {
  // The count starts at 1 because the new object goes straight to the caller, who owns that
  // reference. Faces and track items start at 0 and gain one per hand-out instead.
  const int nId = m_core.tracker.Register(sDescription, 1);
  T* p = new T(m_core, nId, std::forward<Args>(args)...);
  m_objects.emplace_back(p);
  return p;
}

HRESULT STDMETHODCALLTYPE CFakeTimeline::GetAudio(int nStream, WAVEFORMATEX* pFormat,
                                                  int nPositionMs, int nDurationMs,
                                                  ISourceAudio** ppAudio) {
  HostCall call = BeginCall(HostMethod::GetAudio);
  call.nStream = nStream;
  call.llTime = nPositionMs;
  call.nDurationMs = nDurationMs;
  // The format is copied before any check, so a rejected request is logged with it too.
  if (pFormat != nullptr) call.wfx = *pFormat;
  FetchOutcome outcome{};
  // A null ppAudio ends the call before the gate and the script, so it uses up no outcome. Any
  // scripted type but ExactBytes returns its code with *ppAudio left NULL.
  if (!TakeOut(call, ppAudio)) {
    // E_POINTER
  } else if (EnterFetch(call, FetchKind::Audio, nStream, &outcome) &&
             outcome.type != FetchOutcome::Type::ExactBytes) {
    call.hr = outcome.hr;
  } else {
    const bool bExact = outcome.type == FetchOutcome::Type::ExactBytes;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (StreamLocked(nStream, StreamInfo::Audio) == nullptr || pFormat == nullptr ||
        pFormat->nAvgBytesPerSec == 0 || pFormat->nBlockAlign == 0 || nPositionMs < 0 ||
        nDurationMs <= 0) {
      // A null format wins over the other errors, even when the stream number is wrong as well.
      call.hr = pFormat == nullptr ? E_POINTER : E_INVALIDARG;
    } else if (!bExact && nPositionMs >= m_nDurationMs) {
      call.hr = VT_E_END_OF_SOURCE;
    } else {
      const LONGLONG llOffset = AudioByteOffset(*pFormat, nPositionMs);
      // The end is clamped to the duration: 200 ms asked for at 900 ms in a 1000 ms source gives
      // the last 100 ms. Widening before the addition keeps a large position plus duration from
      // overflowing int.
      const LONGLONG llEndMs = std::min<LONGLONG>(static_cast<LONGLONG>(nPositionMs) + nDurationMs,
                                                  m_nDurationMs);
      // The length is the difference of two block-aligned offsets, so neighbouring chunks meet
      // without a gap. At 176400 bytes a second with 4-byte blocks, 0 to 5 ms gives 880 bytes and
      // 5 to 10 ms gives 884; converting each 5 ms alone would give 880 twice and lose four. A
      // range shorter than a block can give an empty chunk.
      const size_t cb = bExact ? static_cast<size_t>(outcome.cbBytes)
                               : static_cast<size_t>(AudioByteOffset(*pFormat, llEndMs) - llOffset);
      std::vector<BYTE> bytes(cb);
      FillAudioPattern(nStream, llOffset, bytes.data(), cb);
      CFakeAudioChunk* pChunk = AdoptLocked<CFakeAudioChunk>(
          "audio chunk of stream " + std::to_string(nStream) + " at " +
              std::to_string(nPositionMs) + " ms",
          std::move(bytes));
      *ppAudio = pChunk;
      call.nResultObject = pChunk->Id();
      call.nResult = static_cast<int>(cb);
    }
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeTimeline::GetVideoFrame(int nStream, int nPositionMs,
                                                       ISourceFrame** ppFrame, int nWidth,
                                                       int nHeight) {
  HostCall call = BeginCall(HostMethod::GetVideoFrame);
  call.nStream = nStream;
  // The log keeps the position in milliseconds, while the frame's tag is the converted 100-ns
  // time.
  call.llTime = nPositionMs;
  call.nWidth = nWidth;
  call.nHeight = nHeight;
  call.hr = FetchFrame(call, nStream, VtMsToRefTime(nPositionMs), ppFrame, nWidth, nHeight);
  Record(call);
  return call.hr;
}

// ---- bodies of the faces

int CFakeTimeline::IsStreamSelected(int nStream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An unknown stream counts as not selected rather than as an error.
  if (nStream < 0 || nStream >= static_cast<int>(m_streams.size())) return 0;
  return m_streams[nStream].bSelected ? 1 : 0;
}

int CFakeTimeline::TrackItemCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A count of 0 or more is reported as set, even if it differs from the number of items
  // GetTrackItem can return.
  return m_nReportedTrackItemCount >= 0 ? m_nReportedTrackItemCount
                                        : static_cast<int>(m_items.size());
}

HRESULT CFakeTimeline::GetTrackItem(HostCall& call, int nIndex, ITrackItem** ppItem) {
  if (!TakeOut(call, ppItem)) return call.hr;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (nIndex < 0 || nIndex >= static_cast<int>(m_items.size())) return E_INVALIDARG;
  const TrackEntry& entry = m_items[nIndex];
  // A failing item gets no reference, and *ppItem is already NULL from TakeOut.
  if (FAILED(entry.hrGet)) return entry.hrGet;
  m_core.tracker.AddRef(entry.pItem->Id());
  *ppItem = entry.pItem;
  call.nResultObject = entry.pItem->Id();
  return S_OK;
}

HRESULT CFakeTimeline::Bracket() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hrBracket;
}

HRESULT CFakeTimeline::FetchFrame(HostCall& call, int nStream, REFERENCE_TIME rtTag,
                                  ISourceFrame** ppFrame, int nWidth, int nHeight) {
  if (!TakeOut(call, ppFrame)) return call.hr;
  FetchOutcome outcome{};
  // The gate and the script come before the argument checks, so even a fetch with a bad stream
  // uses up an outcome. ExactBytes has no special meaning for frames: it falls through to a normal
  // fetch and its byte count is ignored.
  if (EnterFetch(call, FetchKind::Video, nStream, &outcome) &&
      outcome.type != FetchOutcome::Type::ExactBytes) {
    return outcome.hr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  const Stream* pStream = StreamLocked(nStream, StreamInfo::Video);
  if (pStream == nullptr || rtTag < 0) return E_INVALIDARG;
  // The end is exclusive: with a duration of 1000 ms, tag 9999999 still yields a frame and
  // 10000000 does not.
  if (rtTag >= VtMsToRefTime(m_nDurationMs)) return VT_E_END_OF_SOURCE;
  return MakeFrameLocked(call, nStream, rtTag, nWidth, nHeight, ppFrame);
}

HRESULT CFakeTimeline::FetchQueuedFrame(HostCall& call, int nStream, ISourceFrame** ppFrame,
                                        int nWidth, int nHeight, REFERENCE_TIME* prtStart,
                                        REFERENCE_TIME* prtStop) {
  if (!TakeOut(call, ppFrame)) return call.hr;
  // Checked before EnterFetch, so a call without time pointers consumes no scripted outcome.
  if (prtStart == nullptr || prtStop == nullptr) return E_POINTER;
  FetchOutcome outcome{};
  if (EnterFetch(call, FetchKind::Video, nStream, &outcome) &&
      outcome.type != FetchOutcome::Type::ExactBytes) {
    return outcome.hr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  Stream* pStream = StreamLocked(nStream, StreamInfo::Video);
  // A missing stream, one of another kind and one without a usable rate all end up as length 0, so
  // the single test below covers them and pStream is not null after it.
  const REFERENCE_TIME rtLength = pStream != nullptr ? FrameLengthOf(pStream->info) : 0;
  if (rtLength <= 0) return E_INVALIDARG;
  // Starts are multiples of the truncated length, so frames join exactly but drift from the ideal
  // time: at 30 frames a second frame 30 starts at 9999990, not 10000000.
  const REFERENCE_TIME rtStart = pStream->llQueued * rtLength;
  // Set before the end test so that the log shows which time ran past the end.
  call.llTime = rtStart;
  if (rtStart >= VtMsToRefTime(m_nDurationMs)) return VT_E_END_OF_SOURCE;
  const HRESULT hr = MakeFrameLocked(call, nStream, rtStart, nWidth, nHeight, ppFrame);
  // The queue moves on only after a delivered frame. A scripted failure or the end of the source
  // leaves the position alone, so the next call tries the same frame, and both times stay
  // unwritten.
  if (SUCCEEDED(hr)) {
    pStream->llQueued++;
    *prtStart = rtStart;
    *prtStop = rtStart + rtLength;
  }
  return hr;
}

HRESULT CFakeTimeline::MakeFrameLocked(HostCall& call, int nStream,
                                       REFERENCE_TIME rtTag, int nWidth, int nHeight,
                                       ISourceFrame** ppFrame) {
  // The requested size has to be valid even when the native size is about to replace it.
  if (nWidth <= 0 || nHeight <= 0) return E_INVALIDARG;
  FrameId frame = {nStream, rtTag, m_nNativePixelFormat, nWidth, nHeight};
  // A request for 640 x 480 against a native 320 x 240 gets a 320 x 240 frame, so a caller must
  // read the size from the frame and not assume its own.
  if (m_nNativeWidth > 0 && m_nNativeHeight > 0) {
    frame.nWidth = m_nNativeWidth;
    frame.nHeight = m_nNativeHeight;
  }
  // The frame object receives only the identity that determines its bytes; no pixels are written
  // here. The method name in the description tells apart frames of the same time fetched in
  // different ways.
  CFakeFrame* pFrame = AdoptLocked<CFakeFrame>(
      "frame of stream " + std::to_string(nStream) + " at " + std::to_string(rtTag) + " (" +
          HostMethodName(call.method) + ")",
      frame);
  *ppFrame = pFrame;
  call.nResultObject = pFrame->Id();
  return S_OK;
}

}  // namespace vt_test
