// The objects the fake host hands out (audio chunks, frames, track items) and the bookkeeping
// that checks the filter's release discipline.
//
// Every handed-out object stays allocated until the fake timeline is destroyed, so a release
// too many or a call on a released object is recorded as an error instead of touching freed
// memory. (An audio chunk frees its bytes when its last reference goes, so a read of them after
// Release is still caught by the address sanitizer.)
//
// Lock order: an object's own lock, then the tracker's or the log's (leaves). Nothing calls back
// into the filter.

#ifndef VT_TESTS_SUPPORT_FAKE_HOST_OBJECTS_H
#define VT_TESTS_SUPPORT_FAKE_HOST_OBJECTS_H

#include <windows.h>
#include <mmreg.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quenVantrel.h"
#include "tests/support/fake_fetch_gate.h"
#include "tests/support/fake_host_log.h"
#include "tests/support/fake_host_pattern.h"
#include "tools/reference_host/host_object.h"

namespace vt_test {

// Reference counts of every object the fake knows, by id (ids start at 1).
class CHostObjectTracker {
 public:
  // A new object holding nRefs references. bNeedsReference: calls are only legal while the
  // caller holds a reference (false for the bound source, on which the filter holds none).
  int Register(const std::string& sDescription, int nRefs, bool bNeedsReference = true);
  void AddRef(int nId);
  // Drops one reference; records an error (and returns false) when none is left.
  bool Release(int nId, ULONG* pnRemaining);
  // True when the object may be called; otherwise records an error naming sMethod.
  bool CheckCallable(int nId, const char* pszMethod);
  void RecordError(const std::string& sError);

  std::vector<std::string> Errors() const;
  int OutstandingReferences() const;
  std::string Description(int nId) const;
  // No error recorded and no reference left.
  ::testing::AssertionResult VerifyAllReleased() const;

 private:
  struct Entry {
    std::string sDescription;
    int nRefs;
    bool bNeedsReference;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;       // under m_mutex; id n is entry n - 1
  std::vector<std::string> m_errors;  // under m_mutex
};

// Failures scripted for the next calls of one kind, in order.
class CCallFailures {
 public:
  void Fail(HRESULT hr, int nTimes);
  // The failure for this call while any is left, else S_OK.
  HRESULT Next();

 private:
  std::mutex m_mutex;
  HRESULT m_hr = S_OK;  // under m_mutex
  int m_nLeft = 0;      // under m_mutex
};

// Failures scripted for the frames' GetFrameInfo: a failing call still writes a size and a
// format, as a host that reports its failure after writing the record.
class CFrameInfoFailures {
 public:
  void Fail(HRESULT hr, int nTimes, int nWidth, int nHeight, int nPixelFormat);
  // The failure for this call while any is left, with what it writes into *pInfo; else S_OK and
  // nothing written.
  HRESULT Next(FrameInfo* pInfo);

 private:
  std::mutex m_mutex;
  CCallFailures m_failures;
  FrameInfo m_written = {};  // under m_mutex
};

// Copies scripted to end short: such a CopyTo reports success but writes only the first cb
// bytes of what it would have written (rows, padding between them left as they were).
class CShortCopies {
 public:
  // After nWhole more calls, the next nTimes end short.
  void Shorten(size_t cbWritten, int nTimes, int nWhole);
  // Whether this call ends short, and where.
  bool Next(size_t* pcbWritten);

 private:
  std::mutex m_mutex;
  size_t m_cbWritten = 0;  // under m_mutex
  int m_nWhole = 0;        // under m_mutex
  int m_nLeft = 0;         // under m_mutex
};

// What every fake host object shares: the log, the gate, the tracker and the scripted failures
// of the frames' calls.
struct CFakeHostCore {
  CHostCallLog log;
  CFetchGate gate;
  CHostObjectTracker tracker;
  CFrameInfoFailures infoFailures;
  CCallFailures resizeFailures;
  CCallFailures formatFailures;
  CCallFailures copyFailures;
  CShortCopies shortCopies;
};

// The part of a fake object that is not an interface: its id, the owner's core and the calls'
// bookkeeping. The fake timeline owns every object through this base.
class CFakeObjectBase {
 public:
  CFakeObjectBase(CFakeHostCore& core, int nId) : m_core(core), m_nId(nId) {}
  virtual ~CFakeObjectBase() = default;
  CFakeObjectBase(const CFakeObjectBase&) = delete;
  CFakeObjectBase& operator=(const CFakeObjectBase&) = delete;
  int Id() const { return m_nId; }

 protected:
  // A log record of a call on this object, stamped with the calling thread.
  HostCall BeginCall(HostMethod method) const;
  // Whether the caller may call now (records an error otherwise).
  bool Callable(HostMethod method) const;
  void Record(const HostCall& call) const { m_core.log.Append(call); }
  HRESULT ReservedCall(int nSlot) const;
  ULONG ReleaseCall();
  // The own face's QueryInterface: the object itself for its own identifier.
  HRESULT QueryCall(REFIID riid, void** ppv, REFIID own, void* pOwn);
  // Hook for the last reference going.
  virtual void OnFinalRelease() {}

  CFakeHostCore& m_core;
  const int m_nId;
};

// Slots 0 to 2 of a fake host object exposing interface I: the host objects' base with the
// fake's books. A reserved slot's call is logged and recorded as an error.
template <class I>
class CFakeObject : public CHostInterface<I>, public CFakeObjectBase {
 public:
  CFakeObject(CFakeHostCore& core, int nId) : CFakeObjectBase(core, nId) {}
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseCall(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryCall(riid, ppv, HostInterfaceId<I>(), static_cast<I*>(this));
  }

 protected:
  HRESULT OnReservedCall(int nSlot) override { return ReservedCall(nSlot); }
};

class CFakeAudioChunk : public CFakeObject<ISourceAudio> {
 public:
  CFakeAudioChunk(CFakeHostCore& core, int nId, std::vector<BYTE> bytes);
  BYTE* STDMETHODCALLTYPE GetData() override;
  VT_HOST_RESERVED(4)
  int STDMETHODCALLTYPE GetDataSize() override;

 private:
  void OnFinalRelease() override;
  std::mutex m_mutex;
  std::vector<BYTE> m_bytes;  // under m_mutex; emptied by the last Release
  const int m_cbSize;
};

class CFakeFrame : public CFakeObject<ISourceFrame> {
 public:
  CFakeFrame(CFakeHostCore& core, int nId, const FrameId& frame);
  HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) override;
  VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6) VT_HOST_RESERVED(7)
  HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) override;
  HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) override;
  VT_HOST_RESERVED(10) VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13)
  VT_HOST_RESERVED(14)
  HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) override;
  VT_HOST_RESERVED(16) VT_HOST_RESERVED(17)
  HRESULT STDMETHODCALLTYPE Convert() override;

 private:
  std::mutex m_mutex;
  FrameId m_frame;  // under m_mutex: size and format change with Resize and SetPixelFormat
};

class CFakeTrackItem : public CFakeObject<ITrackItem> {
 public:
  CFakeTrackItem(CFakeHostCore& core, int nId, int nExcluded)
      : CFakeObject(core, nId), m_nExcluded(nExcluded) {}
  VT_HOST_RESERVED(3) VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6)
  VT_HOST_RESERVED(7) VT_HOST_RESERVED(8) VT_HOST_RESERVED(9) VT_HOST_RESERVED(10)
  VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13) VT_HOST_RESERVED(14)
  VT_HOST_RESERVED(15) VT_HOST_RESERVED(16)
  int STDMETHODCALLTYPE IsExcluded() override;

 private:
  const int m_nExcluded;
};

}  // namespace vt_test

#endif  // VT_TESTS_SUPPORT_FAKE_HOST_OBJECTS_H
