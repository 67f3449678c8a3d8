// CFakeTimeline: a scriptable host timeline source for the filter's tests.
//
// It answers every host interface as a host would: streams from a list of StreamInfo records,
// audio chunks and frames whose bytes are known functions of their position (see
// fake_host_pattern.h), track items, and the optional faces (IStreamSelect, ITrackCollection,
// IFrameSourceEx, IFrameQueueSource) when the script turns them on. Every call goes to a log
// (fake_host_log.h) that tests query and wait on; every fetch passes a gate (fake_fetch_gate.h)
// that tests can close; every object handed out counts its references, and VerifyReleases()
// tells whether each was released exactly once.
//
// Thread-safe: the script may change while workers fetch, and several workers may fetch at
// once. No lock is held while a fetch waits at the gate, and the fake never calls the filter.
// Open the gate before stopping a worker that may be held in it (deactivation waits for the
// worker), and let the fake outlive the filter: the pins keep pointers to it.
//
// What the fake does, where a host has a choice:
// - Audio: GetAudio(stream, format, position, duration) returns the bytes of
//   [position, min(position + duration, timeline end)) in the given format, whole blocks
//   (AudioByteOffset); VT_E_END_OF_SOURCE from the timeline's end on.
// - Video: a fetch returns a frame at the size asked (or at SetNativeFrameSize's size) in the
//   native pixel format (RGB32 unless set), tagged with its time: ms x 10000 for GetVideoFrame,
//   the 100-ns time for GetFrameAtTime and GetExportFrame, the start for GetQueuedFrame.
//   VT_E_END_OF_SOURCE from the end on. Resize and SetPixelFormat change the frame at once;
//   Convert changes nothing; CopyTo writes the frame as it stands.
// - The queue: consecutive frames of one frame length each (10^7 / fps, truncated), from
//   frame 0 or from SetQueuePosition, per stream.
// - Wrong arguments (an unknown stream, a stream of the other kind, a negative position, a size
//   or duration that is not positive, a NULL out pointer, a stride below one row) fail with
//   E_INVALIDARG or E_POINTER, are logged, and hand out nothing.

#ifndef VT_TESTS_SUPPORT_FAKE_TIMELINE_H
#define VT_TESTS_SUPPORT_FAKE_TIMELINE_H

#include <windows.h>
#include <mmreg.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quenVantrel.h"
#include "tests/support/fake_fetch_gate.h"
#include "tests/support/fake_host_log.h"
#include "tests/support/fake_host_objects.h"
#include "tests/support/fake_host_pattern.h"
#include "tools/reference_host/audio_pattern.h"

namespace vt_test {

using ::MakePcmFormat;  // the reference host's PCM record (audio_pattern.h)
StreamInfo MakeAudioStream(const WAVEFORMATEX& wfx);
StreamInfo MakeVideoStream(int nWidth, int nHeight, double dFramesPerSecond, int nAspectX = 0,
                           int nAspectY = 0);
StreamInfo MakeStreamOfKind(int nKind);  // neither audio nor video: no pin

enum class HostFace { StreamSelect, TrackCollection, FrameSourceEx, FrameQueueSource };

// How QueryInterface answers for a face.
enum class FaceAnswer {
  Absent,                // NULL and E_NOINTERFACE
  Present,               // the face, with a reference
  SuccessWithoutObject,  // NULL and S_OK
};

enum class FetchKind {
  Audio,  // GetAudio
  Video,  // GetVideoFrame, GetFrameAtTime, GetExportFrame, GetQueuedFrame
};

// One scripted answer for one fetch, in place of the normal one.
struct FetchOutcome {
  enum class Type { Fail, NullObject, ExactBytes };
  Type type;
  HRESULT hr;
  int cbBytes;
  // The fetch returns hr and hands out nothing.
  static FetchOutcome Fail(HRESULT hr) { return {Type::Fail, hr, 0}; }
  // The fetch reports S_OK and leaves the out pointer NULL.
  static FetchOutcome NullObject() { return {Type::NullObject, S_OK, 0}; }
  // Audio: a chunk of exactly cb bytes of the stream from the position's offset (a 3-byte chunk,
  // one far larger than a second of audio, ...), even past the end of the timeline.
  static FetchOutcome Bytes(int cb) { return {Type::ExactBytes, S_OK, cb}; }
};

// Holds the core ahead of the object that uses it (base classes are built in order).
struct CFakeHostCoreOwner {
  CFakeHostCore m_coreStorage;
};

class CFakeTimeline : private CFakeHostCoreOwner, public CFakeObject<ITimelineSource> {
 public:
  static constexpr int kSourceId = 1;  // HostCall::nObject of calls on the source

  CFakeTimeline();
  ~CFakeTimeline() override;

  // ---- script
  int AddStream(const StreamInfo& info, bool bSelected = true);  // returns its index
  void SetStreamSelected(int nStream, bool bSelected);
  void FailStreamCount(HRESULT hr) { StoreUnderLock(m_hrStreamCount, hr); }  // writes nothing
  // Reported instead of the list's size.
  void SetReportedStreamCount(int nCount) { StoreUnderLock(m_nReportedStreamCount, nCount); }
  void FailStreamInfo(int nStream, HRESULT hr); // that index fails, writes nothing
  void SetDurationMs(int nMs) { StoreUnderLock(m_nDurationMs, nMs); }  // default 10000
  void FailDuration(HRESULT hr) { StoreUnderLock(m_hrDuration, hr); }  // writes nothing
  void SetFace(HostFace face, FaceAnswer answer);  // default: every face Absent
  int AddTrackItem(int nExcluded = 0);          // returns its index
  // Reported by the collection's GetCount instead of the number of items.
  void SetReportedTrackItemCount(int nCount) { StoreUnderLock(m_nReportedTrackItemCount, nCount); }
  void FailTrackItem(int nIndex, HRESULT hr);   // GetItem fails for that index
  // What BeginPreview, EndPreview, BeginExport and EndExport return (S_OK).
  void SetBracketResult(HRESULT hr) { StoreUnderLock(m_hrBracket, hr); }
  void ScriptFetches(FetchKind kind, const FetchOutcome& outcome, int nTimes = 1);
  void SetNativePixelFormat(int nPixelFormat) {
    StoreUnderLock(m_nNativePixelFormat, nPixelFormat);
  }
  void SetNativeFrameSize(int nWidth, int nHeight);  // 0, 0: the size asked
  void SetQueuePosition(int nStream, int nFrame);
  // The next nTimes CopyTo calls of any frame fail with hr and write nothing.
  void FailCopies(HRESULT hr, int nTimes) { m_core.copyFailures.Fail(hr, nTimes); }
  // After nWhole more CopyTo calls, the next nTimes calls of any frame succeed but write only
  // the first cbWritten bytes of the frame (a host that writes less than its frame claims).
  void ShortenCopies(size_t cbWritten, int nTimes, int nWhole = 0) {
    m_core.shortCopies.Shorten(cbWritten, nTimes, nWhole);
  }
  // The next nTimes Resize (SetPixelFormat) calls of any frame fail with hr; the frame keeps its
  // size (format).
  void FailResizes(HRESULT hr, int nTimes) { m_core.resizeFailures.Fail(hr, nTimes); }
  void FailPixelFormats(HRESULT hr, int nTimes) { m_core.formatFailures.Fail(hr, nTimes); }
  // The next nTimes GetFrameInfo calls of any frame fail with hr after writing this size and
  // format into the record, whatever the frame is.
  void FailFrameInfos(HRESULT hr, int nTimes, int nWidth, int nHeight, int nPixelFormat) {
    m_core.infoFailures.Fail(hr, nTimes, nWidth, nHeight, nPixelFormat);
  }

  // ---- observe
  CHostCallLog& Log() { return m_core.log; }
  CFetchGate& Gate() { return m_core.gate; }
  // No release too many, no call on a released object, no reserved slot, no fetch left at a
  // closed gate, and no reference left.
  ::testing::AssertionResult VerifyReleases() const { return m_core.tracker.VerifyAllReleased(); }
  std::vector<std::string> Errors() const { return m_core.tracker.Errors(); }
  int OutstandingReferences() const { return m_core.tracker.OutstandingReferences(); }
  // The frame length the queue and the pins use for a stream: 10^7 / fps truncated.
  REFERENCE_TIME FrameLength(int nStream) const;

  // ---- ITimelineSource
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override;
  VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override;
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override;
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override;

  // ---- the faces' bodies (the tear-off objects forward here)
  int IsStreamSelected(int nStream);
  int TrackItemCount();
  HRESULT GetTrackItem(HostCall& call, int nIndex, ITrackItem** ppItem);
  HRESULT Bracket();
  HRESULT FetchFrame(HostCall& call, int nStream, REFERENCE_TIME rtTag, ISourceFrame** ppFrame,
                     int nWidth, int nHeight);
  HRESULT FetchQueuedFrame(HostCall& call, int nStream, ISourceFrame** ppFrame, int nWidth,
                           int nHeight, REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop);

 private:
  struct Stream {
    StreamInfo info;
    bool bSelected;
    HRESULT hrInfo;      // S_OK, or the scripted failure of GetStreamInfo
    LONGLONG llQueued;   // the queue's next frame
  };
  struct TrackEntry {
    CFakeTrackItem* pItem;  // owned by m_objects
    HRESULT hrGet;
  };

  template <class T>
  void StoreUnderLock(T& member, T value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    member = value;
  }
  // Passes the gate, then takes the next scripted outcome of the kind, if any.
  bool EnterFetch(HostCall& call, FetchKind kind, int nStream, FetchOutcome* pOutcome);
  // The stream at nStream when it is of that kind, else NULL.
  Stream* StreamLocked(int nStream, int nKind);
  HRESULT MakeFrameLocked(HostCall& call, int nStream, REFERENCE_TIME rtTag, int nWidth,
                          int nHeight, ISourceFrame** ppFrame);
  template <class T, class... Args>
  T* AdoptLocked(const std::string& sDescription, Args&&... args);
  struct FaceObject {
    int nId;
    void* pvInterface;
  };
  FaceObject FaceLocked(HostFace face);

  mutable std::mutex m_mutex;  // guards every member below; taken before the core's leaf locks
  std::vector<Stream> m_streams;
  HRESULT m_hrStreamCount = S_OK;
  int m_nReportedStreamCount = -1;  // -1: the list's size
  int m_nDurationMs = 10000;
  HRESULT m_hrDuration = S_OK;
  std::map<HostFace, FaceAnswer> m_faces;
  std::map<HostFace, FaceObject> m_faceObjects;  // made on first query; owned by m_objects
  std::vector<TrackEntry> m_items;
  int m_nReportedTrackItemCount = -1;  // -1: the number of items
  HRESULT m_hrBracket = S_OK;
  std::deque<FetchOutcome> m_script[2];  // by FetchKind
  int m_nNativePixelFormat = HostPixelFormat::RGB32;
  int m_nNativeWidth = 0;
  int m_nNativeHeight = 0;
  std::vector<std::unique_ptr<CFakeObjectBase>> m_objects;  // every object handed out
};

}  // namespace vt_test

#endif  // VT_TESTS_SUPPORT_FAKE_TIMELINE_H
