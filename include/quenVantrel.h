// quenVantrel.h: the contract between a host editing application and the Tessor Quen Vantrel
// source filter. A host includes this header on its own; it needs no library of the filter's.
//
// Two directions meet here:
//   - IQuenVantrel, the filter's control interface (an ordinary COM interface the host queries
//     on the filter object created with CLSID_VantrelSplitter);
//   - the host interfaces (ITimelineSource and the objects it hands out), which the host
//     implements and the filter calls. They are binary contracts: every method sits at a fixed
//     vtable slot, unused slots are reserved placeholders, and no vtable has a destructor slot.
//     Their base slots are not IUnknown's: slot 0 is never called, slot 1 is Release, slot 2
//     QueryInterface.
//
// Ownership: the filter takes no reference on the bound ITimelineSource (the host keeps it alive
// while it is bound). Every other host object the filter obtains (a returned chunk or frame, a
// queried interface, a track item) carries one reference that the filter drops with Release
// exactly once; CHostRef<T> below keeps that true on every path.
//
// Units: positions the host speaks in are int milliseconds; times marked REFERENCE_TIME are
// signed 64-bit 100-ns units.

#ifndef QUEN_VANTREL_H
#define QUEN_VANTREL_H

#include <windows.h>
#include <objbase.h>
#include <mmreg.h>

#include <stddef.h>

// The DirectShow headers declare the same type; repeating an identical typedef is allowed, so a
// host that includes neither set of DirectShow headers still gets it.
typedef LONGLONG REFERENCE_TIME;

// ---------------------------------------------------------------------------------------------
// Identifiers (fixed values, part of the contract).

inline const CLSID CLSID_VantrelSplitter =
    {0x059c133f, 0x5a30, 0x469d, {0xa2, 0x11, 0x38, 0x29, 0xeb, 0x46, 0xa4, 0x32}};
inline const IID IID_IQuenVantrel =
    {0x1523f822, 0xc0d1, 0x4fed, {0xb1, 0xa7, 0x8f, 0xac, 0x60, 0x55, 0x99, 0x81}};
inline const IID IID_ITimelineSource =
    {0x99e4ebd4, 0x5357, 0x4794, {0xa7, 0xec, 0x9a, 0x7c, 0x4a, 0x5d, 0x1f, 0x3c}};
inline const IID IID_ISourceFrame =
    {0xca65e880, 0x288a, 0x4f39, {0xa2, 0x07, 0x6a, 0xf4, 0xc1, 0x22, 0x09, 0x96}};
inline const IID IID_ISourceAudio =
    {0xec2c61a2, 0x768f, 0x481d, {0xaf, 0x16, 0x6a, 0x8a, 0x32, 0x0e, 0x69, 0x56}};
inline const IID IID_IStreamSelect =
    {0xa2aef6b2, 0x92cb, 0x4a93, {0x83, 0x07, 0x46, 0x1c, 0x9d, 0xf8, 0x10, 0x3f}};
inline const IID IID_ITrackCollection =
    {0x54cb41d8, 0x53db, 0x4472, {0xb6, 0xd4, 0xd1, 0x9c, 0x1b, 0x07, 0x74, 0xe4}};
inline const IID IID_ITrackItem =
    {0x240767cb, 0x6009, 0x4ce0, {0xb3, 0x9c, 0xe7, 0x7f, 0xfd, 0x03, 0x13, 0x59}};
inline const IID IID_IFrameSourceEx =
    {0xf656ac15, 0x552d, 0x4099, {0xa6, 0x55, 0xf6, 0x56, 0xac, 0x15, 0x46, 0x55}};
inline const IID IID_IFrameQueueSource =
    {0x7df25e09, 0xa604, 0x47a0, {0xb0, 0x9c, 0xe9, 0x6d, 0x0e, 0x31, 0x71, 0x04}};

// ---------------------------------------------------------------------------------------------
// Codes.

// What the filter builds at the next SetSource (IQuenVantrel::SetBuildMode takes the int value).
struct BuildMode {
  enum Value : int {
    Export = 0,     // frame-stepped export for an encoder, one pass or two
    Playback = 1,   // free-running playback (the filter's default)
    Track = 2,      // two video pins per item of the host's track collection
    Preview = 3,    // time-exact fetches when the host offers IFrameSourceEx
    ForceSync = 4,  // renderer lateness makes the video skip ahead
  };
};

// The host's pixel format codes (FrameInfo::nPixelFormat, ISourceFrame::SetPixelFormat).
struct HostPixelFormat {
  enum Value : int {
    RGB24 = 1,
    RGB32 = 2,
    YV12 = 4,
    YUY2 = 5,
  };
};

// No source bound, or an operation a pin does not provide.
inline constexpr HRESULT VT_E_NOT_READY = static_cast<HRESULT>(0x81000001u);
// A host fetch has no more data: the end of the timeline.
inline constexpr HRESULT VT_E_END_OF_SOURCE = static_cast<HRESULT>(0x83000001u);

// Private graph events, sent through IMediaEventSink::Notify with parameters 0 and 0.
inline constexpr LONG VT_EC_FETCH_FAILED = static_cast<LONG>(0x84000025u);    // a host fetch failed
inline constexpr LONG VT_EC_DELIVER_FAILED = static_cast<LONG>(0x84000026u);  // downstream refused

// The host's times are milliseconds, DirectShow's 100 ns: 64-bit products, and divisions that
// truncate toward zero (as C++ integer division does).
inline constexpr REFERENCE_TIME VtMsToRefTime(int nMs) {
  return static_cast<REFERENCE_TIME>(nMs) * 10000;
}
inline constexpr int VtRefTimeToMs(REFERENCE_TIME rt) { return static_cast<int>(rt / 10000); }

// ---------------------------------------------------------------------------------------------
// Records. Sizes and offsets are the same on i686 and x86-64 (asserted below).

// The video part of a StreamInfo record (its bytes 136 to 183). The video pins copy these 48
// bytes whole.
struct StreamVideoInfo {
  BYTE abReserved0[4];      // StreamInfo +136
  int nWidth;               // +140 frame width in pixels
  int nHeight;              // +144 frame height in pixels
  BYTE abReserved1[4];      // +148
  int nAspectX;             // +152 picture aspect X (0 when absent)
  int nAspectY;             // +156 picture aspect Y (0 when absent)
  double dFramesPerSecond;  // +160
  BYTE abReserved2[16];     // +168 to +183
};

// One stream of the timeline, filled by ITimelineSource::GetStreamInfo into a zeroed record.
struct StreamInfo {
  enum Kind : int { Audio = 0, Video = 1 };   // any other kind gets no pin

  int nKind;                // +0
  BYTE abReserved[132];     // +4 to +135
  union {
    // First member: `StreamInfo info = {};` initialises a union through its first member only,
    // so this one spans all 48 bytes and the whole record starts zeroed.
    BYTE abKindData[48];    // +136
    WAVEFORMATEX wfx;       // +136 audio: the stream's format (its 18 bytes; no extra bytes read)
    StreamVideoInfo video;  // +136 video
  };
};

// Filled by ISourceFrame::GetFrameInfo; the caller zeroes it and sets cbSize to 52.
struct FrameInfo {
  int cbSize;               // +0
  int nWidth;               // +4
  int nHeight;              // +8
  int nPixelFormat;         // +12 a HostPixelFormat code
  BYTE abReserved[36];      // +16 to +51
};

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX must be the packed 18-byte record");
static_assert(sizeof(StreamVideoInfo) == 48, "StreamVideoInfo is bytes 136-183 of StreamInfo");
static_assert(sizeof(StreamInfo) == 184, "StreamInfo is a 184-byte record");
static_assert(offsetof(StreamInfo, nKind) == 0, "StreamInfo kind at +0");
static_assert(offsetof(StreamInfo, wfx) == 136, "audio format at +136");
static_assert(offsetof(StreamInfo, video) == 136, "video block at +136");
static_assert(sizeof(StreamInfo::abKindData) == sizeof(StreamVideoInfo),
              "the union spans +136 to +183");
static_assert(offsetof(StreamInfo, video) + offsetof(StreamVideoInfo, nWidth) == 140, "width +140");
static_assert(offsetof(StreamInfo, video) + offsetof(StreamVideoInfo, nHeight) == 144,
              "height +144");
static_assert(offsetof(StreamInfo, video) + offsetof(StreamVideoInfo, nAspectX) == 152,
              "aspect X +152");
static_assert(offsetof(StreamInfo, video) + offsetof(StreamVideoInfo, nAspectY) == 156,
              "aspect Y +156");
static_assert(offsetof(StreamInfo, video) + offsetof(StreamVideoInfo, dFramesPerSecond) == 160,
              "frames per second +160");
static_assert(sizeof(FrameInfo) == 52, "FrameInfo is a 52-byte record");
static_assert(offsetof(FrameInfo, nWidth) == 4 && offsetof(FrameInfo, nHeight) == 8 &&
                  offsetof(FrameInfo, nPixelFormat) == 12,
              "FrameInfo width +4, height +8, pixel format +12");

// ---------------------------------------------------------------------------------------------
// The filter's control interface. Settings that shape the pins (build mode, sizes, time limit,
// two-pass) act at the next SetSource, so a host sets them first.

struct ITimelineSource;

struct IQuenVantrel : public IUnknown {
  // Slot 3. Any value is accepted (BuildMode); it shapes the roster of the next SetSource.
  virtual HRESULT STDMETHODCALLTYPE SetBuildMode(int nMode) = 0;
  // Slot 4. Binds the source (no reference taken) and builds the pins; E_INVALIDARG for NULL.
  virtual HRESULT STDMETHODCALLTYPE SetSource(ITimelineSource* pSource) = 0;
  // Slot 5. Size the video pins ask of the host; E_INVALIDARG when width x height is 0.
  virtual HRESULT STDMETHODCALLTYPE SetOutputSize(int nWidth, int nHeight) = 0;
  // Slot 6. Display size; E_INVALIDARG when width x height is 0.
  virtual HRESULT STDMETHODCALLTYPE SetDisplaySize(int nWidth, int nHeight) = 0;
  // Slot 7. Export progress in percent; E_FAIL while the duration is 0.
  virtual HRESULT STDMETHODCALLTYPE GetProgress(int* pnPercent) = 0;
  // Slot 8. A Win32 thread priority for the stepped workers.
  virtual HRESULT STDMETHODCALLTYPE SetWorkerPriority(int nPriority) = 0;
  // Slot 9. Stepped workers run in background processing mode while the flag is set.
  virtual HRESULT STDMETHODCALLTYPE SetBackgroundMode(int bBackground) = 0;
  // Slot 10. Export pins take frames from the host's frame queue while the flag is set.
  virtual HRESULT STDMETHODCALLTYPE SetExportSourceMode(int bExportSource) = 0;
  // Slot 11. Elapsed export time in milliseconds.
  virtual HRESULT STDMETHODCALLTYPE GetElapsedTime(int* pnMs) = 0;
  // Slot 12. Export stops at this timeline position (ms); 0 or less: no limit.
  virtual HRESULT STDMETHODCALLTYPE SetTimeLimit(int nMs) = 0;
  // Slot 13. Every SetPositions seeks, even to the current position.
  virtual HRESULT STDMETHODCALLTYPE SetForceSeek(int bForceSeek) = 0;
  // Slot 14. Two-pass export and the pass now running (1 or 2); restarts progress.
  virtual HRESULT STDMETHODCALLTYPE SetTwoPass(int bTwoPass, int nPass) = 0;
  // Slot 15. Export pins offer VIDEOINFOHEADER instead of VIDEOINFOHEADER2.
  virtual HRESULT STDMETHODCALLTYPE SetLegacyFormat(int bLegacy) = 0;
};

// ---------------------------------------------------------------------------------------------
// Diagnostics: what a host team switches on in the field. The filter keeps no log and reads no
// setting of its own; a host queries IQuenVantrelDiagnostics on the filter object (beside
// IQuenVantrel) for the pins' counters, and registers a trace sink of its own for a trace.
//
// Counters. Every output pin counts what its worker did, always (a few relaxed atomic additions
// per sample, and two clock reads around each host fetch and each downstream delivery).
// GetPinCounters gives one pin's counters as they stood at one moment: a snapshot taken while the
// worker counts is retried until no update fell inside it, so the figures always agree with
// each other (a delivery is counted with its time). ResetCounters starts every pin from zero.
//
// Trace. A record is made on the thread the event happened on (its thread id and time are
// taken there) and handed, without waiting, to a bounded queue; the filter's own trace thread
// calls the sink with it. So:
//   - the sink is called on the filter's trace thread, one record at a time, in the order the
//     records were queued (per thread, the order they were made), never under a lock of the
//     filter, the pins or the graph;
//   - a sink that is slow or blocks holds up only that thread: the queue (1024 records) fills
//     and further records are dropped and counted (GetTraceDropped; the next record delivered
//     after a gap is a VtTraceCategory::Trace record with the number dropped), but no worker,
//     state change or seek ever waits for the sink;
//   - the sink may call the filter back from its callback (counters, settings, state changes,
//     SetTraceSink itself): nothing the filter waits on is held there. A sink must not drop the
//     last reference on the filter from its callback: the filter's destruction waits for the
//     trace thread, which is the caller then.
// With no sink registered a trace point costs one relaxed atomic load. SetTraceSink(NULL)
// returns at once: the old sink gets no record made after it, but a call already running on the
// trace thread finishes, and the sink is released after it.

struct IQuenVantrelTraceSink;

inline const IID IID_IQuenVantrelDiagnostics =
    {0x6d0e7b5a, 0x3f41, 0x4c8e, {0x9a, 0x52, 0x1b, 0x7c, 0xd4, 0x03, 0xe6, 0x91}};
inline const IID IID_IQuenVantrelTraceSink =
    {0xb3a1f0c7, 0x58d2, 0x4e6b, {0x8f, 0x14, 0x2c, 0x69, 0xa7, 0x5e, 0x0d, 0x38}};

// How much a record matters; a sink registered at a level gets the records at or below it.
struct VtTraceLevel {
  enum Value : int {
    Off = 0,
    Error = 1,    // a worker ended on an exception
    Warning = 2,  // failed fetches and deliveries, refused proposals and connections
    Info = 3,     // state changes, connections, seeks, flushes, segments, ends, workers
    Verbose = 4,  // every fetch and every sample
  };
};

// What a record is about. The meaning of llArg[0..3] is given per category; unused ones are 0.
struct VtTraceCategory {
  enum Value : int {
    State = 0,        // filter Stop, Pause, Run as they begin: [0] state before, [1] state asked
                      //   (FILTER_STATE); a failure follows as a warning with its result
    Connection = 1,   // a pin connected: guid the agreed subtype, [0] buffers, [1] buffer bytes,
                      //   [2] alignment, [3] prefix of the allocator; or disconnected, or refused
    Seek = 2,         // filter: [0] new position, [1] stop, [2] position before (100 ns);
                      //   a pin: [0] its new start position
    Flush = 3,        // [0] 1 begin, 0 end
    NewSegment = 4,   // [0] start, [1] stop (100 ns), [2] rate x 1000
    EndOfStream = 5,  // [0] the pin's position then (ms)
    GraphEvent = 6,   // [0] the event code, [1] its first parameter
    QueryAccept = 7,  // guid the proposed subtype, [0] 1 accepted, 0 refused (the text: why),
                      //   [1] row length, [2] height proposed
    Lateness = 8,     // force-sync skip: [0] lateness taken (100 ns), [1] frames skipped,
                      //   [2] the next frame's time after it
    Worker = 9,       // [0] 1 start, 0 end, [1] the pin's build mode
    Fetch = 10,       // a host fetch: [0] position (100 ns), [1] microseconds it took
    Sample = 11,      // a downstream delivery: [0] start, [1] stop, [2] bytes, [3] microseconds
    Trace = 12,       // the trace itself: [0] records dropped before this one
  };
};

// One trace record. Valid only during the sink's call; pszText is static text, never NULL.
struct VtTraceRecord {
  DWORD cbSize;          // sizeof(VtTraceRecord)
  int nLevel;            // VtTraceLevel
  int nCategory;         // VtTraceCategory
  int nPin;              // the pin's index in the filter's pin order; -1 for the filter itself
  DWORD dwThreadId;      // the thread the record was made on
  HRESULT hr;            // the result the event carries (S_OK when none)
  LONGLONG llTimeUs;     // when it was made: QueryPerformanceCounter in microseconds
  LONGLONG llArg[4];     // per category, see VtTraceCategory
  GUID guid;             // Connection, QueryAccept: the subtype; else GUID_NULL
  const WCHAR* pszText;  // what happened, in a few words (for a refusal: why)
};

// The host's trace sink. See "Trace" above for the thread it is called on.
struct IQuenVantrelTraceSink : public IUnknown {
  // Slot 3. One record; the result is not examined.
  virtual HRESULT STDMETHODCALLTYPE OnTraceRecord(const VtTraceRecord* pRecord) = 0;
};

// One pin's counters, since the pin was built or the last ResetCounters. Times in microseconds.
struct VtPinCounters {
  DWORD cbSize;                    // set by the caller: sizeof(VtPinCounters)
  int nPin;                        // the pin's index in the filter's pin order
  int nStream;                     // the host stream; -1 for track-mode pins
  int bVideo;                      // 1 for a video pin, 0 for audio
  LONGLONG llSamplesDelivered;     // samples downstream took (Receive answered S_OK)
  LONGLONG llSamplesRefused;       // samples downstream answered otherwise (S_FALSE, failures)
  LONGLONG llEndOfStreams;         // end-of-streams sent downstream
  LONGLONG llFetches;              // host fetches made
  LONGLONG llFetchFailures;        // fetches that failed (other than the end of the timeline)
  LONGLONG llFetchesEmpty;         // fetches that succeeded but handed out nothing usable
  LONGLONG llDeliveryFailures;     // objects whose delivery failed (the sample never went out
                                   //   whole: no buffer, a copy that failed, downstream failed)
  LONGLONG llReleasedUndelivered;  // objects released undelivered: overtaken by a seek, past the
                                   //   stream's end or past the time limit
  LONGLONG llFramesSkippedLate;    // frames the force-sync pin skipped for lateness
  LONGLONG llQueryAcceptAccepted;  // format proposals (QueryAccept) accepted
  LONGLONG llQueryAcceptRefused;   // and refused
  LONGLONG llFetchLastUs;          // host fetch times: the last, the mean and the largest
  LONGLONG llFetchMeanUs;
  LONGLONG llFetchMaxUs;
  LONGLONG llDeliveryLastUs;       // downstream delivery (Deliver, that is Receive) times
  LONGLONG llDeliveryMeanUs;
  LONGLONG llDeliveryMaxUs;
};
static_assert(sizeof(VtPinCounters) == 152 && offsetof(VtPinCounters, llSamplesDelivered) == 16,
              "VtPinCounters is a 152-byte record, its counters from +16");

// The filter's diagnostics interface, queried on the filter object.
struct IQuenVantrelDiagnostics : public IUnknown {
  // Slot 3. The number of output pins now.
  virtual HRESULT STDMETHODCALLTYPE GetDiagnosticPinCount(int* pnPins) = 0;
  // Slot 4. A snapshot of pin nPin's counters. The caller sets cbSize; E_INVALIDARG for a size
  // other than sizeof(VtPinCounters) or a pin that does not exist; E_POINTER for NULL.
  virtual HRESULT STDMETHODCALLTYPE GetPinCounters(int nPin, VtPinCounters* pCounters) = 0;
  // Slot 5. Every pin's counters back to zero.
  virtual HRESULT STDMETHODCALLTYPE ResetCounters() = 0;
  // Slot 6. Registers pSink (a reference is taken) for the records at or below nLevel in the
  // categories whose bits (1 << VtTraceCategory) dwCategories sets; replaces the sink before.
  // NULL or VtTraceLevel::Off unregisters. E_INVALIDARG for a level above Verbose;
  // E_OUTOFMEMORY when the trace thread cannot be started.
  virtual HRESULT STDMETHODCALLTYPE SetTraceSink(IQuenVantrelTraceSink* pSink, int nLevel,
                                                 DWORD dwCategories) = 0;
  // Slot 7. Records dropped since the filter was made because the queue was full.
  virtual HRESULT STDMETHODCALLTYPE GetTraceDropped(LONGLONG* pllDropped) = 0;
};

// Every category, for SetTraceSink.
inline constexpr DWORD VT_TRACE_ALL_CATEGORIES = 0x1FFF;


// ---------------------------------------------------------------------------------------------
// Host interfaces. A host implements every slot, the reserved ones included (they are never
// called; returning E_NOTIMPL is fine). The comment at each method says what the filter relies on.

struct IHostUnknown {
  // Slot 0: never called.
  virtual HRESULT STDMETHODCALLTYPE Reserved0() = 0;
  // Slot 1: drops one reference the filter holds. Called exactly once per object obtained.
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  // Slot 2: the filter presets *ppv to NULL; a NULL afterwards means the interface is absent.
  // A returned interface carries a reference the filter releases.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
};

// A chunk of audio handed out by ITimelineSource::GetAudio.
struct ISourceAudio : public IHostUnknown {
  // Slot 3: the chunk's bytes, in the format that GetAudio was given; valid until Release.
  virtual BYTE* STDMETHODCALLTYPE GetData() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  // Slot 5: the number of bytes GetData points at (its duration follows from the byte rate).
  virtual int STDMETHODCALLTYPE GetDataSize() = 0;
};

// A rendered frame. The host does the scaling and the pixel conversion and writes the pixels
// straight into the filter's sample buffer (CopyTo).
struct ISourceFrame : public IHostUnknown {
  // Slot 3: size and pixel format of the frame as it stands; the caller zeroes the record and
  // sets cbSize to 52.
  virtual HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  // Slot 8: afterwards the frame has this size. The filter passes 1, 1 as the last two.
  virtual HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) = 0;
  // Slot 9: afterwards the frame is in this HostPixelFormat.
  virtual HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  // Slot 15: writes the frame's rows into pDest, cbStride bytes apart (for YV12 the stride of
  // the Y plane; the V and U planes follow at half of it). For the RGB formats nFlag 1 asks for
  // top-down rows and 0 for bottom-up ones (the DIB order); YV12 and YUY2 are top-down whatever
  // the flag (the filter passes 1 and 0). pDest holds the frame at that stride.
  virtual HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  // Slot 18: completes a SetPixelFormat on a frame that is not resized (the export pins call it).
  virtual HRESULT STDMETHODCALLTYPE Convert() = 0;
};

// The host's timeline engine, bound with IQuenVantrel::SetSource.
// Optional faces, reached with QueryInterface: IStreamSelect, ITrackCollection, IFrameSourceEx,
// IFrameQueueSource.
struct ITimelineSource : public IHostUnknown {
  // Slot 3: failure or a count <= 0 means no stream pins.
  virtual HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) = 0;
  // Slot 4: fills a zeroed record; failure skips the stream (the next keeps its own index).
  virtual HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  // Slot 7: the timeline length in ms; the filter presets *pnMs to 0.
  virtual HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) = 0;
  // Slot 8: PCM in *pFormat from nPositionMs for nDurationMs (the filter asks 200 ms), one
  // chunk; VT_E_END_OF_SOURCE at the end of the timeline. *ppAudio is preset to NULL.
  virtual HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                             int nDurationMs, ISourceAudio** ppAudio) = 0;
  // Slot 9: the frame at nPositionMs rendered at nWidth x nHeight; VT_E_END_OF_SOURCE at the
  // end. *ppFrame is preset to NULL.
  virtual HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs,
                                                  ISourceFrame** ppFrame, int nWidth,
                                                  int nHeight) = 0;
};

// Optional: which streams the host wants pins for.
struct IStreamSelect : public IHostUnknown {
  // Slot 3: 0 means no pin for this stream.
  virtual int STDMETHODCALLTYPE IsStreamSelected(int nStream) = 0;
};

// One item of a track collection.
struct ITrackItem : public IHostUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
  // Slot 17: 0 means the item gets its pins.
  virtual int STDMETHODCALLTYPE IsExcluded() = 0;
};

// Optional: the items of the host's track (Track build mode).
struct ITrackCollection : public IHostUnknown {
  // Slot 3: the number of items; read once per roster.
  virtual int STDMETHODCALLTYPE GetCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  // Slot 5: one item, carrying a reference; failure skips the index.
  virtual HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) = 0;
};

// Optional: time-exact fetches and the brackets around preview and export.
struct IFrameSourceEx : public IHostUnknown {
  // Slot 3: a preview pin starts (the filter passes 1); the result is ignored.
  virtual HRESULT STDMETHODCALLTYPE BeginPreview(int nArg) = 0;
  // Slot 4: a preview pin's worker has ended (the filter passes 1); the result is ignored.
  virtual HRESULT STDMETHODCALLTYPE EndPreview(int nArg) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  // Slot 7: the frame at rtTime exactly (100 ns); VT_E_END_OF_SOURCE at the end.
  virtual HRESULT STDMETHODCALLTYPE GetFrameAtTime(int nStream, REFERENCE_TIME rtTime,
                                                   ISourceFrame** ppFrame, int nWidth,
                                                   int nHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  // Slot 9: an export pin starts (the filter passes 0); the result is ignored.
  virtual HRESULT STDMETHODCALLTYPE BeginExport(int nArg) = 0;
  // Slot 10: an export pin's worker has ended; the result is ignored.
  virtual HRESULT STDMETHODCALLTYPE EndExport() = 0;
  // Slot 11: as GetFrameAtTime, for an export, with the stream's picture aspect.
  virtual HRESULT STDMETHODCALLTYPE GetExportFrame(int nStream, REFERENCE_TIME rtTime,
                                                   ISourceFrame** ppFrame, int nWidth,
                                                   int nHeight, int nAspectX, int nAspectY) = 0;
};

// Optional: the host's own frame queue for exports; it chooses the frames and their times.
struct IFrameQueueSource : public IHostUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  // Slot 6: the next frame and its start and stop (100 ns, the sample times as they go out);
  // the filter passes -1, -1 as the second and third arguments. VT_E_END_OF_SOURCE at the end.
  virtual HRESULT STDMETHODCALLTYPE GetQueuedFrame(int nStream, int nArg2, int nArg3,
                                                   ISourceFrame** ppFrame, int nWidth,
                                                   int nHeight, REFERENCE_TIME* prtStart,
                                                   REFERENCE_TIME* prtStop) = 0;
};

// ---------------------------------------------------------------------------------------------
// CHostRef<T>: owns one reference on a host object and drops it with the host's Release
// (slot 1) exactly once. Move-only.
//
//   CHostRef<ISourceFrame> frame;
//   hr = pSource->GetVideoFrame(nStream, nMs, &frame, nWidth, nHeight);  // & releases first
//   if (frame) frame->CopyTo(...);                                        // released at scope end

template <class T>
class CHostRef {
 public:
  CHostRef() noexcept = default;
  // Adopts a reference the caller already owns.
  explicit CHostRef(T* p) noexcept : m_p(p) {}
  ~CHostRef() { Reset(); }

  CHostRef(const CHostRef&) = delete;
  CHostRef& operator=(const CHostRef&) = delete;
  CHostRef(CHostRef&& other) noexcept : m_p(other.Detach()) {}
  // Detach before Attach: a self-move then keeps its reference.
  CHostRef& operator=(CHostRef&& other) noexcept {
    Attach(other.Detach());
    return *this;
  }

  // Takes ownership of p and releases the reference held before. Each reference is released
  // once even when the host hands the same object out twice.
  void Attach(T* p) noexcept {
    T* pOld = m_p;
    m_p = p;
    if (pOld != nullptr) pOld->Release();
  }
  // Hands the reference to the caller, who then releases it.
  T* Detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Releases the reference held, if any.
  void Reset() noexcept { Attach(nullptr); }

  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  // For out parameters: releases what is held, then gives the (now NULL) slot to fill.
  // Use std::addressof for the address of the holder itself.
  T** operator&() noexcept {
    Reset();
    return &m_p;
  }

 private:
  T* m_p = nullptr;
};

// The interface identifier of each host interface, for HostQueryInterface.
template <class T> inline const IID& HostInterfaceId();
template <> inline const IID& HostInterfaceId<ITimelineSource>() { return IID_ITimelineSource; }
template <> inline const IID& HostInterfaceId<ISourceFrame>() { return IID_ISourceFrame; }
template <> inline const IID& HostInterfaceId<ISourceAudio>() { return IID_ISourceAudio; }
template <> inline const IID& HostInterfaceId<IStreamSelect>() { return IID_IStreamSelect; }
template <> inline const IID& HostInterfaceId<ITrackCollection>() { return IID_ITrackCollection; }
template <> inline const IID& HostInterfaceId<ITrackItem>() { return IID_ITrackItem; }
template <> inline const IID& HostInterfaceId<IFrameSourceEx>() { return IID_IFrameSourceEx; }
template <> inline const IID& HostInterfaceId<IFrameQueueSource>() { return IID_IFrameQueueSource; }

// Asks a host object for another of its faces. The pointer decides, not the result: the host
// answers with a non-NULL interface (S_OK here) or leaves NULL (E_NOINTERFACE here, also when
// it reported success). E_POINTER for a NULL object.
template <class Q>
inline HRESULT HostQueryInterface(IHostUnknown* pObject, CHostRef<Q>& result) {
  result.Reset();
  if (pObject == nullptr) return E_POINTER;
  void* pv = nullptr;
  pObject->QueryInterface(HostInterfaceId<Q>(), &pv);
  result.Attach(static_cast<Q*>(pv));
  return pv != nullptr ? S_OK : E_NOINTERFACE;
}

#endif  // QUEN_VANTREL_H
