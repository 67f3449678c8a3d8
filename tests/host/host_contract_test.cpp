// What a host application sees of the filter's contract, with nothing but the public header:
// every host method is reached through the vtable slot the filter calls (with the argument
// types the filter passes), the codes have their values, and CHostRef releases each reference
// exactly once.
//
// The slot tests declare the expected signature of each slot here, independently of the
// header, fetch that slot from a probe object's vtable and call it. A method moved to another
// slot, or an argument of the wrong width, shows up as a wrong or garbled record.

#include "quenVantrel.h"
#include "tests/support/call_slot.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Probes: each method records its name and arguments.

std::string Arg(int n) { return std::to_string(n); }
// Without a 64-bit overload, a REFERENCE_TIME argument could not be recorded at full width.
std::string Arg(LONGLONG n) { return std::to_string(n); }
// Addresses differ from run to run, so only null or not null is kept. This is enough to see
// whether a pointer landed in the right position.
std::string Arg(const void* p) { return p != nullptr ? "p" : "null"; }

// Base of the probes: turns the last call into text such as "Resize(640,480,1,1)". The tests
// compare that text with the one they expect, so a wrong slot, a swapped argument or a garbled
// value all show in one comparison.
class CRecorder {
 public:
  template <class... Args>
  void Record(const char* pszName, Args... args) {
    m_sLast = pszName;
    m_sLast += "(";
    // Empty for the first argument and a comma afterwards. The fold expression below runs from
    // left to right, so arguments are recorded in the order they were passed.
    std::string sSep;
    ((m_sLast += sSep, m_sLast += Arg(args), sSep = ","), ...);
    m_sLast += ")";
  }
  // Holds one call only, as each Record overwrites it.
  std::string m_sLast;
};

// Builds both the method name and the recorded text from the number, so VT_PROBE_RESERVED(5)
// overrides Reserved5 and records "Reserved5()".
#define VT_PROBE_RESERVED(n)                                  \
  HRESULT STDMETHODCALLTYPE Reserved##n() override {          \
    Record("Reserved" #n);                                    \
    return S_OK;                                              \
  }

// The overrides shared by the host interfaces for slots 0 to 2. A method's slot is fixed by the
// interface's declaration, not by the order of overrides in a probe, so moving these lines changes
// nothing. Release returns 7 so that the caller can recognise the value, and QueryInterface
// records 1 only if the IID arrived intact in its first field.
#define VT_PROBE_BASE                                                   \
  VT_PROBE_RESERVED(0)                                                  \
  ULONG STDMETHODCALLTYPE Release() override {                          \
    Record("Release");                                                  \
    return 7;                                                           \
  }                                                                     \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { \
    Record("QueryInterface", riid.Data1 == 0x12345678 ? 1 : 0, ppv);   \
    return S_OK;                                                        \
  }

// Only the address matters: it is compared with what GetData returns and passed as a destination
// to CopyTo.
BYTE g_abProbeData[4];

// Stands in for an audio chunk. Both real methods return fixed values, so the test can check the
// return type as well as the slot.
class CAudioProbe : public ISourceAudio, public CRecorder {
 public:
  VT_PROBE_BASE
  BYTE* STDMETHODCALLTYPE GetData() override {
    Record("GetData");
    return g_abProbeData;
  }
  VT_PROBE_RESERVED(4)
  int STDMETHODCALLTYPE GetDataSize() override {
    Record("GetDataSize");
    return 38400;
  }
};

// Stands in for a video frame. The reserved methods carry their slot number in their name, so a
// gap or a shift in the interface shows up as the wrong Reserved number in the record.
class CFrameProbe : public ISourceFrame, public CRecorder {
 public:
  VT_PROBE_BASE
  HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) override {
    Record("GetFrameInfo", pInfo);
    return S_OK;
  }
  VT_PROBE_RESERVED(4) VT_PROBE_RESERVED(5) VT_PROBE_RESERVED(6) VT_PROBE_RESERVED(7)
  HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) override {
    Record("Resize", nWidth, nHeight, nArg3, nArg4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) override {
    Record("SetPixelFormat", nPixelFormat);
    return S_OK;
  }
  VT_PROBE_RESERVED(10) VT_PROBE_RESERVED(11) VT_PROBE_RESERVED(12) VT_PROBE_RESERVED(13)
  VT_PROBE_RESERVED(14)
  HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) override {
    Record("CopyTo", pDest, cbStride, nFlag);
    return S_OK;
  }
  VT_PROBE_RESERVED(16) VT_PROBE_RESERVED(17)
  HRESULT STDMETHODCALLTYPE Convert() override {
    Record("Convert");
    return S_OK;
  }
};

// Stands in for the host itself, the interface with the longest argument lists among its fetches.
class CTimelineProbe : public ITimelineSource, public CRecorder {
 public:
  VT_PROBE_BASE
  HRESULT STDMETHODCALLTYPE GetStreamCount(int* pnCount) override {
    Record("GetStreamCount", pnCount);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(int nStream, StreamInfo* pInfo) override {
    Record("GetStreamInfo", nStream, pInfo);
    return S_OK;
  }
  VT_PROBE_RESERVED(5) VT_PROBE_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetDuration(int* pnMs) override {
    Record("GetDuration", pnMs);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAudio(int nStream, WAVEFORMATEX* pFormat, int nPositionMs,
                                     int nDurationMs, ISourceAudio** ppAudio) override {
    // Reads the sample rate through the pointer instead of recording "p", which proves that the
    // format pointer arrived in the right position. The caller must therefore pass a real format.
    Record("GetAudio", nStream, static_cast<int>(pFormat->nSamplesPerSec), nPositionMs,
           nDurationMs, ppAudio);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVideoFrame(int nStream, int nPositionMs, ISourceFrame** ppFrame,
                                          int nWidth, int nHeight) override {
    Record("GetVideoFrame", nStream, nPositionMs, ppFrame, nWidth, nHeight);
    return S_OK;
  }
};

class CStreamSelectProbe : public IStreamSelect, public CRecorder {
 public:
  VT_PROBE_BASE
  int STDMETHODCALLTYPE IsStreamSelected(int nStream) override {
    Record("IsStreamSelected", nStream);
    // Derived from the argument, so a call with stream 3 that returns 103 confirms both directions
    // at once.
    return 100 + nStream;
  }
};

class CTrackCollectionProbe : public ITrackCollection, public CRecorder {
 public:
  VT_PROBE_BASE
  int STDMETHODCALLTYPE GetCount() override {
    Record("GetCount");
    return 42;
  }
  VT_PROBE_RESERVED(4)
  HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) override {
    Record("GetItem", nIndex, ppItem);
    return S_OK;
  }
};

// IsExcluded sits behind fourteen reserved slots, 3 to 16, so a miscount among them would call a
// Reserved method instead.
class CTrackItemProbe : public ITrackItem, public CRecorder {
 public:
  VT_PROBE_BASE
  VT_PROBE_RESERVED(3) VT_PROBE_RESERVED(4) VT_PROBE_RESERVED(5) VT_PROBE_RESERVED(6)
  VT_PROBE_RESERVED(7) VT_PROBE_RESERVED(8) VT_PROBE_RESERVED(9) VT_PROBE_RESERVED(10)
  VT_PROBE_RESERVED(11) VT_PROBE_RESERVED(12) VT_PROBE_RESERVED(13) VT_PROBE_RESERVED(14)
  VT_PROBE_RESERVED(15) VT_PROBE_RESERVED(16)
  int STDMETHODCALLTYPE IsExcluded() override {
    Record("IsExcluded");
    // Neither 0 nor 1, so the test sees the full int come back rather than something squeezed into
    // a flag.
    return 3;
  }
};

// Two of its methods take a 64-bit time between narrower arguments, where a wrong width also
// upsets what follows.
class CFrameSourceExProbe : public IFrameSourceEx, public CRecorder {
 public:
  VT_PROBE_BASE
  HRESULT STDMETHODCALLTYPE BeginPreview(int nArg) override {
    Record("BeginPreview", nArg);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndPreview(int nArg) override {
    Record("EndPreview", nArg);
    return S_OK;
  }
  VT_PROBE_RESERVED(5) VT_PROBE_RESERVED(6)
  HRESULT STDMETHODCALLTYPE GetFrameAtTime(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth,
                                           int nHeight) override {
    Record("GetFrameAtTime", nStream, rtTime, ppFrame, nWidth, nHeight);
    return S_OK;
  }
  VT_PROBE_RESERVED(8)
  HRESULT STDMETHODCALLTYPE BeginExport(int nArg) override {
    Record("BeginExport", nArg);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndExport() override {
    Record("EndExport");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExportFrame(int nStream, REFERENCE_TIME rtTime,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           int nAspectX, int nAspectY) override {
    Record("GetExportFrame", nStream, rtTime, ppFrame, nWidth, nHeight, nAspectX, nAspectY);
    return S_OK;
  }
};

class CFrameQueueProbe : public IFrameQueueSource, public CRecorder {
 public:
  VT_PROBE_BASE
  VT_PROBE_RESERVED(3) VT_PROBE_RESERVED(4) VT_PROBE_RESERVED(5)
  HRESULT STDMETHODCALLTYPE GetQueuedFrame(int nStream, int nArg2, int nArg3,
                                           ISourceFrame** ppFrame, int nWidth, int nHeight,
                                           REFERENCE_TIME* prtStart,
                                           REFERENCE_TIME* prtStop) override {
    // Neither time pointer is written through; recording them separately lets the test pass one
    // real pointer and one null.
    Record("GetQueuedFrame", nStream, nArg2, nArg3, ppFrame, nWidth, nHeight, prtStart, prtStop);
    return S_OK;
  }
};

// Stands in for the filter's control interface. It derives from IUnknown, so its first three slots
// are laid out differently from those of the host interfaces, and these three overrides record
// nothing.
class CControlProbe : public IQuenVantrel, public CRecorder {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
// The three local macros cover the method shapes of one int, two ints and one int pointer. The
// method name doubles as the recorded text, and they are undefined again at the end of the class.
#define VT_PROBE_SETTER1(name) \
  HRESULT STDMETHODCALLTYPE name(int n) override { Record(#name, n); return S_OK; }
#define VT_PROBE_SETTER2(name) \
  HRESULT STDMETHODCALLTYPE name(int a, int b) override { Record(#name, a, b); return S_OK; }
#define VT_PROBE_GETTER(name) \
  HRESULT STDMETHODCALLTYPE name(int* p) override { Record(#name, p); return S_OK; }
  VT_PROBE_SETTER1(SetBuildMode)
  HRESULT STDMETHODCALLTYPE SetSource(ITimelineSource* pSource) override {
    Record("SetSource", pSource);
    return S_OK;
  }
  VT_PROBE_SETTER2(SetOutputSize)
  VT_PROBE_SETTER2(SetDisplaySize)
  VT_PROBE_GETTER(GetProgress)
  VT_PROBE_SETTER1(SetWorkerPriority)
  VT_PROBE_SETTER1(SetBackgroundMode)
  VT_PROBE_SETTER1(SetExportSourceMode)
  VT_PROBE_GETTER(GetElapsedTime)
  VT_PROBE_SETTER1(SetTimeLimit)
  VT_PROBE_SETTER1(SetForceSeek)
  VT_PROBE_SETTER2(SetTwoPass)
  VT_PROBE_SETTER1(SetLegacyFormat)
#undef VT_PROBE_SETTER1
#undef VT_PROBE_SETTER2
#undef VT_PROBE_GETTER
};

// ---------------------------------------------------------------------------------------------
// Calls by slot number.

struct SlotCase {
  int nSlot;
  // Receives the slot number as an argument, so the lambdas need no captures and the number is
  // written once per row.
  std::function<void(void* pInterface, int nSlot)> call;  // calls with the expected signature
  std::string sExpected;                                   // what the probe must record
};

// A reserved slot takes no argument, so it can be reached with the plain signature.
SlotCase Reserved(int nSlot) {
  // The index appears in both the call and the expected text: Reserved(5) calls slot 5 and expects
  // "Reserved5()".
  return {nSlot, [](void* p, int n) { CallSlot<HRESULT>(p, n); },
          "Reserved" + std::to_string(nSlot) + "()"};
}

// The first field has to stay equal to the constant tested in VT_PROBE_BASE, or the QueryInterface
// record would read 0 instead of 1.
const IID kProbeIid = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// A consistent PCM format, 48000 * 4 = 192000 bytes per second. Of its fields, the record shows
// only the 48000.
WAVEFORMATEX g_wfxProbe = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
// This and the next two globals are just valid addresses to pass as out-parameters; the probes do
// not write to them.
int g_nOut;
void* g_pvOut;
REFERENCE_TIME g_rtA;
// Cut to 32 bits it would become 0x23456789, and the record would show 591751049 instead of
// 4886718345.
const REFERENCE_TIME kWideTime = 0x123456789ALL;  // does not fit 32 bits

// The three base slots every host interface starts with.
std::vector<SlotCase> BaseSlots() {
  // A reference parameter travels as a pointer, which is why the IID is passed by address. Release
  // is checked for its result as well as its record.
  return {Reserved(0),
          {1, [](void* p, int n) { EXPECT_EQ(7u, CallSlot<ULONG>(p, n)); }, "Release()"},
          {2, [](void* p, int n) { CallSlot<HRESULT>(p, n, &kProbeIid, &g_pvOut); },
           "QueryInterface(1,p)"}};
}

// Calls the three base slots and then the given ones, comparing the probe's record after each. The
// probe and the interface pointer are passed separately: the record is read from the CRecorder
// part, while the call needs the address whose vtable belongs to the interface.
template <class Probe>
void ExpectSlots(Probe& probe, void* pInterface, std::vector<SlotCase> cases) {
  std::vector<SlotCase> all = BaseSlots();
  all.insert(all.end(), cases.begin(), cases.end());
  for (const SlotCase& c : all) {
    SCOPED_TRACE("slot " + std::to_string(c.nSlot));
    // Cleared first, so a call that records nothing leaves an empty string instead of passing on
    // the text of the slot before it.
    probe.m_sLast.clear();
    c.call(pInterface, c.nSlot);
    EXPECT_EQ(c.sExpected, probe.m_sLast);
  }
}

TEST(HostInterfaceSlots, TimelineSource) {
  CTimelineProbe probe;
  // The conversion selects the interface part of the probe before the pointer becomes a void*,
  // after which no adjustment is possible.
  ITimelineSource* p = &probe;
  // Each argument of a call has a different value, so two swapped ones change the text.
  // GetStreamInfo is given a null pointer, which the probe only records.
  ExpectSlots(probe, p, {
      {3, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "GetStreamCount(p)"},
      {4, [](void* q, int n) { CallSlot<HRESULT>(q, n, 5, static_cast<StreamInfo*>(nullptr)); },
       "GetStreamInfo(5,null)"},
      Reserved(5), Reserved(6),
      {7, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "GetDuration(p)"},
      {8, [](void* q, int n) { CallSlot<HRESULT>(q, n, 2, &g_wfxProbe, 1234, 200, &g_pvOut); },
       "GetAudio(2,48000,1234,200,p)"},
      {9, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1, 5000, &g_pvOut, 720, 576); },
       "GetVideoFrame(1,5000,p,720,576)"},
  });
}

TEST(HostInterfaceSlots, SourceAudio) {
  CAudioProbe probe;
  ISourceAudio* p = &probe;
  // The results matter here too: GetData must return a full pointer and GetDataSize the whole
  // 38400.
  ExpectSlots(probe, p, {
      {3, [](void* q, int n) { EXPECT_EQ(g_abProbeData, CallSlot<BYTE*>(q, n)); }, "GetData()"},
      Reserved(4),
      {5, [](void* q, int n) { EXPECT_EQ(38400, CallSlot<int>(q, n)); }, "GetDataSize()"},
  });
}

TEST(HostInterfaceSlots, SourceFrame) {
  CFrameProbe probe;
  ISourceFrame* p = &probe;
  // Covers slots 3 to 18 without a gap, reserved ones included, so an inserted or missing method
  // anywhere in the interface is noticed.
  ExpectSlots(probe, p, {
      {3, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "GetFrameInfo(p)"},
      Reserved(4), Reserved(5), Reserved(6), Reserved(7),
      {8, [](void* q, int n) { CallSlot<HRESULT>(q, n, 640, 480, 1, 1); }, "Resize(640,480,1,1)"},
      {9, [](void* q, int n) { CallSlot<HRESULT>(q, n, 4); }, "SetPixelFormat(4)"},
      Reserved(10), Reserved(11), Reserved(12), Reserved(13), Reserved(14),
      {15, [](void* q, int n) { CallSlot<HRESULT>(q, n, g_abProbeData, 2560, 1); },
       "CopyTo(p,2560,1)"},
      Reserved(16), Reserved(17),
      {18, [](void* q, int n) { CallSlot<HRESULT>(q, n); }, "Convert()"},
  });
}

TEST(HostInterfaceSlots, StreamSelect) {
  CStreamSelectProbe probe;
  IStreamSelect* p = &probe;
  ExpectSlots(probe, p, {
      {3, [](void* q, int n) { EXPECT_EQ(103, CallSlot<int>(q, n, 3)); }, "IsStreamSelected(3)"},
  });
}

TEST(HostInterfaceSlots, TrackCollectionAndItem) {
  CTrackCollectionProbe collection;
  ITrackCollection* pCollection = &collection;
  ExpectSlots(collection, pCollection, {
      {3, [](void* q, int n) { EXPECT_EQ(42, CallSlot<int>(q, n)); }, "GetCount()"},
      Reserved(4),
      {5, [](void* q, int n) { CallSlot<HRESULT>(q, n, 9, &g_pvOut); }, "GetItem(9,p)"},
  });

  CTrackItemProbe item;
  ITrackItem* pItem = &item;
  std::vector<SlotCase> cases;
  // Slots 3 to 16 are reserved, which puts IsExcluded at 17.
  for (int nSlot = 3; nSlot <= 16; ++nSlot) cases.push_back(Reserved(nSlot));
  cases.push_back({17, [](void* q, int n) { EXPECT_EQ(3, CallSlot<int>(q, n)); }, "IsExcluded()"});
  ExpectSlots(item, pItem, cases);
}

TEST(HostInterfaceSlots, FrameSourceEx) {
  CFrameSourceExProbe probe;
  IFrameSourceEx* p = &probe;
  // The arguments after the wide time are checked too: if the header declared a 32-bit time, those
  // behind it could be read from the wrong place.
  ExpectSlots(probe, p, {
      {3, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "BeginPreview(1)"},
      {4, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "EndPreview(1)"},
      Reserved(5), Reserved(6),
      {7, [](void* q, int n) { CallSlot<HRESULT>(q, n, 2, kWideTime, &g_pvOut, 320, 240); },
       "GetFrameAtTime(2," + std::to_string(kWideTime) + ",p,320,240)"},
      Reserved(8),
      {9, [](void* q, int n) { CallSlot<HRESULT>(q, n, 0); }, "BeginExport(0)"},
      {10, [](void* q, int n) { CallSlot<HRESULT>(q, n); }, "EndExport()"},
      {11,
       [](void* q, int n) { CallSlot<HRESULT>(q, n, 1, kWideTime, &g_pvOut, 1920, 1080, 16, 9); },
       "GetExportFrame(1," + std::to_string(kWideTime) + ",p,1920,1080,16,9)"},
  });
}

TEST(HostInterfaceSlots, FrameQueueSource) {
  CFrameQueueProbe probe;
  IFrameQueueSource* p = &probe;
  ExpectSlots(probe, p, {
      Reserved(3), Reserved(4), Reserved(5),
      {6, [](void* q, int n) {
         // The two time pointers at the end have the same type, so one is real and the other null;
         // swapped, the record would end in "null,p".
         CallSlot<HRESULT>(q, n, 1, -1, -1, &g_pvOut, 720, 480, &g_rtA,
                           static_cast<void*>(nullptr));
       },
       "GetQueuedFrame(1,-1,-1,p,720,480,p,null)"},
  });
}

TEST(ControlInterfaceSlots, ThirteenMethodsAfterIUnknown) {
  CControlProbe probe;
  IQuenVantrel* p = &probe;
  // Slots 3 to 15, thirteen in all. SetSource gets the address of an int, which is enough because
  // the probe records the pointer without using it, and -2 checks that the sign survives.
  const std::vector<SlotCase> cases = {
      {3, [](void* q, int n) { CallSlot<HRESULT>(q, n, 4); }, "SetBuildMode(4)"},
      {4, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "SetSource(p)"},
      {5, [](void* q, int n) { CallSlot<HRESULT>(q, n, 720, 576); }, "SetOutputSize(720,576)"},
      {6, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1024, 576); }, "SetDisplaySize(1024,576)"},
      {7, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "GetProgress(p)"},
      {8, [](void* q, int n) { CallSlot<HRESULT>(q, n, -2); }, "SetWorkerPriority(-2)"},
      {9, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "SetBackgroundMode(1)"},
      {10, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "SetExportSourceMode(1)"},
      {11, [](void* q, int n) { CallSlot<HRESULT>(q, n, &g_nOut); }, "GetElapsedTime(p)"},
      {12, [](void* q, int n) { CallSlot<HRESULT>(q, n, 5000); }, "SetTimeLimit(5000)"},
      {13, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "SetForceSeek(1)"},
      {14, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1, 2); }, "SetTwoPass(1,2)"},
      {15, [](void* q, int n) { CallSlot<HRESULT>(q, n, 1); }, "SetLegacyFormat(1)"},
  };
  // Does not go through ExpectSlots, because the base slots differ: IUnknown has QueryInterface in
  // slot 0 and AddRef in slot 1.
  for (const SlotCase& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.nSlot));
    probe.m_sLast.clear();
    c.call(p, c.nSlot);
    EXPECT_EQ(c.sExpected, probe.m_sLast);
  }
}

// ---------------------------------------------------------------------------------------------
// Codes: the values hosts and graphs see. (The records' sizes and offsets are pinned where they
// are declared, by the header's static_asserts.)

static_assert(static_cast<ULONG>(VT_E_NOT_READY) == 0x81000001u, "VT_E_NOT_READY");
// The cast is needed because an HRESULT is signed and a code with its top bit set is negative.
static_assert(static_cast<ULONG>(VT_E_END_OF_SOURCE) == 0x83000001u, "VT_E_END_OF_SOURCE");
// SUCCEEDED and FAILED look only at the sign, so a positive value here would pass for success.
static_assert(VT_E_NOT_READY < 0 && VT_E_END_OF_SOURCE < 0, "both codes are failures");
static_assert(static_cast<ULONG>(VT_EC_FETCH_FAILED) == 0x84000025u, "VT_EC_FETCH_FAILED");
static_assert(static_cast<ULONG>(VT_EC_DELIVER_FAILED) == 0x84000026u, "VT_EC_DELIVER_FAILED");
// A host passes these as plain ints through SetBuildMode, so renumbering them would silently
// change what an already built host asks for.
static_assert(BuildMode::Export == 0 && BuildMode::Playback == 1 && BuildMode::Track == 2 &&
                  BuildMode::Preview == 3 && BuildMode::ForceSync == 4,
              "the build modes a host passes");
// Code 3 is skipped: the values are not consecutive and cannot be treated as a dense range.
static_assert(HostPixelFormat::RGB24 == 1 && HostPixelFormat::RGB32 == 2 &&
                  HostPixelFormat::YV12 == 4 && HostPixelFormat::YUY2 == 5,
              "the pixel format codes a host and the filter exchange");

TEST(HostCodes, IdentifiersAreDistinct) {
  const IID* ids[] = {&CLSID_VantrelSplitter, &IID_IQuenVantrel,     &IID_ITimelineSource,
                      &IID_ISourceFrame,      &IID_ISourceAudio,     &IID_IStreamSelect,
                      &IID_ITrackCollection,  &IID_ITrackItem,       &IID_IFrameSourceEx,
                      &IID_IFrameQueueSource};
  // Compares addresses to skip an identifier against itself, then contents. Two names given the
  // same GUID by a copy and paste would fail here.
  for (const IID* a : ids) {
    for (const IID* b : ids) {
      if (a != b) {
        EXPECT_NE(0, std::memcmp(a, b, sizeof(IID)));
      }
    }
  }
}

TEST(HostTimeConversions, SixtyFourBitAndTruncatingTowardZero) {
  // The negative rows separate truncation from rounding down: -15000 gives -1 where a floor would
  // give -2, and -9999 gives 0. 333667 gives 33, losing the fraction of a millisecond.
  struct Case { REFERENCE_TIME rt; int nMs; } cases[] = {
      {0, 0}, {9999, 0}, {10000, 1}, {12345678, 1234}, {-5678, 0}, {-9999, 0},
      {-10000, -1}, {-15000, -1}, {333667, 33},
  };
  for (const Case& c : cases) EXPECT_EQ(c.nMs, VtRefTimeToMs(c.rt)) << c.rt;
  // INT_MAX * 10000 fits only in 64 bits, so the conversion has to widen before it multiplies.
  EXPECT_EQ(21474836470000LL, VtMsToRefTime(INT_MAX));
  EXPECT_EQ(-21474836480000LL, VtMsToRefTime(INT_MIN));
  EXPECT_EQ(-50000, VtMsToRefTime(-5));
}

// ---------------------------------------------------------------------------------------------
// CHostRef: one Release per reference, whatever the path.

// A host object that counts the references it handed out.
class CCountedObject : public CTrackItemProbe {
 public:
  // A release too many makes the counter negative, so the tests' comparisons with 0 catch double
  // releases as well as leaks.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_nRefs); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // Whether an object is handed out and which code is returned are set separately, so the fake
    // can claim success with nothing or fail with something. Without an answer, *ppv is left as
    // the caller set it.
    if (m_bAnswer) {
      ++m_nRefs;
      *ppv = static_cast<ITrackItem*>(this);
    }
    return m_hrQuery;
  }

  // Hands out a new reference, as a host fetch does.
  ITrackItem* Obtain() {
    ++m_nRefs;
    return this;
  }

  int m_nRefs = 0;  // references handed out and not yet released
  // When false, QueryInterface neither adds a reference nor writes the pointer.
  bool m_bAnswer = true;
  HRESULT m_hrQuery = S_OK;
};

HRESULT FetchInto(CCountedObject& object, ITrackItem** ppItem) {
  *ppItem = object.Obtain();
  // Writes through the raw out-pointer, so the tests exercise what CHostRef does when its address
  // is taken.
  return S_OK;
}

TEST(HostRef, ReleasesExactlyOncePerReference) {
  // Declared outside the inner blocks, so the counts can still be read after the CHostRefs are
  // destroyed.
  CCountedObject a, b;
  {
    CHostRef<ITrackItem> ref(a.Obtain());
    EXPECT_EQ(1, a.m_nRefs);
    ref.Attach(b.Obtain());  // the old reference goes
    EXPECT_EQ(0, a.m_nRefs);
    // Obtain raises the count to 2 first, then Attach releases the old reference, leaving 1.
    // Treating an equal pointer as nothing to do would leave 2 and leak one.
    ref.Attach(b.Obtain());  // the same object twice: two references, each released once
    EXPECT_EQ(1, b.m_nRefs);
  }
  EXPECT_EQ(0, b.m_nRefs);

  {
    CHostRef<ITrackItem> ref;
    FetchInto(a, &ref);
    FetchInto(a, &ref);  // the out-parameter form releases what it held first
    // The second fetch goes from 1 to 0 as the address is taken and back to 1 when the object is
    // stored.
    EXPECT_EQ(1, a.m_nRefs);
    EXPECT_EQ(&a, ref.Get());
    ref.Reset();
    // The second Reset finds nothing to release; a repeated release would take the count to -1.
    ref.Reset();
    EXPECT_EQ(0, a.m_nRefs);
    EXPECT_FALSE(ref);
  }

  {
    CHostRef<ITrackItem> ref(a.Obtain());
    ITrackItem* p = ref.Detach();  // handed on: not released here
    EXPECT_EQ(nullptr, ref.Get());
    EXPECT_EQ(1, a.m_nRefs);
    // After Detach the caller owns the reference and has to release it. The destructor of the
    // emptied ref must then do nothing, or the final count would be -1.
    p->Release();
  }
  EXPECT_EQ(0, a.m_nRefs);
}

TEST(HostRef, MovesTransferTheReference) {
  CCountedObject a, b;
  {
    CHostRef<ITrackItem> first(a.Obtain());
    CHostRef<ITrackItem> second(std::move(first));
    // The source must be empty after the move, otherwise both destructors would release the same
    // reference.
    EXPECT_FALSE(first);
    EXPECT_EQ(&a, second.Get());

    CHostRef<ITrackItem> third(b.Obtain());
    third = std::move(second);  // b released, a moves over
    EXPECT_EQ(0, b.m_nRefs);
    EXPECT_EQ(1, a.m_nRefs);

    CHostRef<ITrackItem>& alias = third;
    // An assignment that released its old reference before taking the new one would drop a here
    // and keep a dangling pointer.
    third = std::move(alias);  // self-move keeps the reference
    EXPECT_EQ(&a, third.Get());
    EXPECT_EQ(1, a.m_nRefs);

    std::vector<CHostRef<ITrackItem>> refs;
    refs.push_back(std::move(third));
    refs.emplace_back(a.Obtain());
    // Two references to the same object sit in the vector. If growing it copied the pointers and
    // then destroyed the old elements, the count would fall below 2.
    refs.reserve(16);  // reallocation moves, it does not release
    EXPECT_EQ(2, a.m_nRefs);
  }
  EXPECT_EQ(0, a.m_nRefs);
  EXPECT_EQ(0, b.m_nRefs);
}

TEST(HostRef, QueryInterfaceTrustsThePointerNotTheResult) {
  // bAnswer and hrHost script what the object does, and hrExpected is what the helper must make of
  // it. The pointer decides: S_OK without an object turns into E_NOINTERFACE, and E_FAIL with an
  // object turns into S_OK.
  struct Case {
    bool bAnswer;
    HRESULT hrHost;
    HRESULT hrExpected;
  } cases[] = {
      {true, S_OK, S_OK},
      {false, E_NOINTERFACE, E_NOINTERFACE},
      {false, S_OK, E_NOINTERFACE},  // success with no object: absent
      {true, E_FAIL, S_OK},          // an object came back: it carries a reference to drop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hrHost);
    CCountedObject object;
    object.m_bAnswer = c.bAnswer;
    object.m_hrQuery = c.hrHost;
    {
      CHostRef<ITrackItem> result;
      EXPECT_EQ(c.hrExpected, HostQueryInterface(&object, result));
      EXPECT_EQ(c.bAnswer, static_cast<bool>(result));
    }
    // Checked after result is gone. In the last row the reference came with a failure code, and a
    // helper that believed the code would leave the count at 1.
    EXPECT_EQ(0, object.m_nRefs);
  }

  CHostRef<ITrackItem> result;
  // A null source is reported as E_POINTER, so callers can tell it from an interface that is
  // merely absent.
  EXPECT_EQ(E_POINTER, HostQueryInterface<ITrackItem>(nullptr, result));
}

}  // namespace
