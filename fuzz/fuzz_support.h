// What the fuzz targets share: the fuzzer's bytes read as the answers of the world outside the
// filter. Media types whose format blocks may be missing or shorter than the header their format
// type names; a downstream input pin, allocator and samples whose every answer (results, granted
// sizes, buffer pointers, attached types) comes from the input; the pins under test, one table
// entry per pin class; and the checks that end a run as a crash when the filter breaks a rule
// that no input excuses.
//
// Every fake is a heap COM object that deletes itself at its last Release, so a reference the
// filter leaks is a leak for LeakSanitizer and one it drops twice a use after free for
// AddressSanitizer. Every buffer handed to the filter has exactly the size it claims, so a read
// or write past it is caught. The fakes read the input only on the thread that drives the
// filter: the targets start no worker thread (a video pin's worker runs on the driving thread).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/streams.h"
#include "filter/vantrel_splitter.h"
#include "pins/tessor_output_pin.h"
#include "quenVantrel.h"

namespace vt_fuzz {

// Ends the run as a crash the fuzzer reports, with what was broken.
[[noreturn]] void Fail(const char* pszWhat);
inline void Check(bool bHolds, const char* pszWhat) {
  if (!bHolds) Fail(pszWhat);
}

// A result a caller outside the filter may give: mostly S_OK, else any success or failure.
HRESULT PickResult(FuzzedDataProvider& in);
// A GUID among the ones the filter tells apart, or any other.
GUID PickMajorType(FuzzedDataProvider& in);
GUID PickSubtype(FuzzedDataProvider& in);
GUID PickFormatType(FuzzedDataProvider& in);

// A media type proposed from outside. Its format block holds exactly the bytes it has; how the
// type describes it may lie: cbFormat shorter than the block, a NULL pbFormat with cbFormat set,
// or a block with cbFormat 0. Never a cbFormat longer than the memory behind pbFormat: nobody can
// defend against that one.
class CFuzzedMediaType {
 public:
  explicit CFuzzedMediaType(FuzzedDataProvider& in);
  CFuzzedMediaType(const CFuzzedMediaType&) = delete;
  CFuzzedMediaType& operator=(const CFuzzedMediaType&) = delete;
  AM_MEDIA_TYPE* Get() { return &m_mt; }

 private:
  std::vector<BYTE> m_block;
  AM_MEDIA_TYPE m_mt;
};

// How an outside object answers a call that hands out an object: with a failure (hrFailure),
// with success and nothing, or with the object make() builds (most often).
template <class T, class Make>
HRESULT HandOut(FuzzedDataProvider& in, T** ppOut, HRESULT hrFailure, Make make) {
  *ppOut = NULL;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return hrFailure;
    case 1:
      return S_OK;
    default:
      *ppOut = make();
      return S_OK;
  }
}

// Reference counting for the fakes: deletes at the last Release.
class CFuzzObject {
 public:
  virtual ~CFuzzObject() = default;

 protected:
  ULONG AddRefObject() { return ++m_cRef; }
  ULONG ReleaseObject();
  // QueryInterface of an object with one interface besides IUnknown.
  template <class I>
  HRESULT QueryOne(I* pFace, REFIID iidFace, REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, iidFace)) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    *ppv = pFace;
    AddRefObject();
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_cRef{1};
};

// A sample of a downstream allocator. GetSize, GetPointer (a failure, success without a buffer,
// or a buffer of exactly GetSize bytes) and the attached media type come from the input.
class CFuzzSample final : public IMediaSample, private CFuzzObject {
 public:
  explicit CFuzzSample(FuzzedDataProvider& in);
  ~CFuzzSample() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return QueryOne<IMediaSample>(this, IID_IMediaSample, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
  STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

  STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
  STDMETHODIMP_(LONG) GetSize() override { return m_cbSize; }
  STDMETHODIMP GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
  STDMETHODIMP IsSyncPoint() override { return S_OK; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return m_hrSetters; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return m_hrSetters; }
  STDMETHODIMP_(LONG) GetActualDataLength() override { return m_cbActual; }
  // The filter states the length it wrote, which must lie inside the buffer.
  STDMETHODIMP SetActualDataLength(LONG cb) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return m_hrSetters; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return m_hrSetters; }

 private:
  enum class PointerAnswer { Fails, NoBuffer, Buffer };
  PointerAnswer m_pointerAnswer;
  LONG m_cbSize;
  std::unique_ptr<BYTE[]> m_buffer;  // exactly max(m_cbSize, 0) bytes
  LONG m_cbActual = 0;
  HRESULT m_hrSetters;
  HRESULT m_hrMediaType;                        // what GetMediaType reports
  std::unique_ptr<CFuzzedMediaType> m_attached;  // the attached type; none: NULL is handed out
};

// A downstream allocator: what SetProperties grants and what GetBuffer hands out come from the
// input.
class CFuzzAllocator final : public IMemAllocator, private CFuzzObject {
 public:
  explicit CFuzzAllocator(FuzzedDataProvider& in) : m_in(in) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return QueryOne<IMemAllocator>(this, IID_IMemAllocator, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
  STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                             ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Commit() override { return S_OK; }
  STDMETHODIMP Decommit() override { return S_OK; }
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                         DWORD) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }

 private:
  FuzzedDataProvider& m_in;
  ALLOCATOR_PROPERTIES m_granted = {};
};

// What a harness checks of every sample that reaches the downstream pin, besides its length.
class CReceiveCheck {
 public:
  virtual void Inspect(IMediaSample* pSample) = 0;

 protected:
  ~CReceiveCheck() = default;
};

// A downstream input pin. Its direction, its transport, its offered types, its allocator and its
// answers to the connection and to every sample come from the input.
class CFuzzInputPin final : public IPin, public IMemInputPin, private CFuzzObject {
 public:
  explicit CFuzzInputPin(FuzzedDataProvider& in);
  ~CFuzzInputPin() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
  STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

  // IPin
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** ppPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pDir) override;
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

  // Whether a connection the filter made is held (ReceiveConnection took it).
  BOOL HasConnector() const { return m_pConnector != NULL; }
  // Every sample received from now on goes to pCheck too (NULL: none); it outlives the pin's use.
  void InspectSamples(CReceiveCheck* pCheck) { m_pCheck = pCheck; }

 private:
  FuzzedDataProvider& m_in;
  IPin* m_pConnector = NULL;  // one reference while connected
  CReceiveCheck* m_pCheck = NULL;
};

// The filter, held by one reference for the run; with the pins it builds or the harness adds.
class CFilterUnderTest {
 public:
  CFilterUnderTest();
  ~CFilterUnderTest();
  CFilterUnderTest(const CFilterUnderTest&) = delete;
  CFilterUnderTest& operator=(const CFilterUnderTest&) = delete;

  CVantrelSplitter& Filter() { return *m_pFilter; }
  IQuenVantrel* Control() { return m_pControl; }
  IMediaSeeking* Seeking() { return m_pSeeking; }

 private:
  CVantrelSplitter* m_pFilter;
  IQuenVantrel* m_pControl;
  IMediaSeeking* m_pSeeking;
};

// The pin classes a harness builds beside the filter, as the roster would: each entry builds one
// from the input (its stream's format bytes or video block, its mode and settings; pHost is the
// source the video pins fetch from) and delivers into its connection what it gets from the host.
// The audio pin delivers a chunk of the input as its worker would; a video pin runs its own
// worker for a few iterations on the caller's thread (each a fetch from pHost, a frame copied
// into a sample and delivered), after a change the host or the graph may make while it is
// stopped: a seek, a time limit, export-source mode, a lateness message.
struct PinMaker {
  CTessorOutputPin* (*pfnMake)(CVantrelSplitter& filter, ITimelineSource* pHost,
                               FuzzedDataProvider& in, HRESULT* phr);
  HRESULT (*pfnDeliver)(CTessorOutputPin* pPin, FuzzedDataProvider& in);
  BOOL bFetchesFrames;  // a video pin, a CVideoPinBase
};
extern const PinMaker kPinMakers[];
extern const int kPinMakerCount;
// An entry chosen by the input, among all or among the video pins.
const PinMaker& PickPinMaker(FuzzedDataProvider& in);
const PinMaker& PickFramePinMaker(FuzzedDataProvider& in);

// Connects pPin to a fresh fuzzed input pin (with pmt as the proposal, NULL to negotiate) and
// returns it with one reference, connected or not; the caller disconnects and releases it.
CFuzzInputPin* ConnectToFuzzedPeer(IPin* pPin, const AM_MEDIA_TYPE* pmt, FuzzedDataProvider& in);
// Both sides of a connection undone, the peer's reference dropped.
void DisconnectAndRelease(IPin* pPin, CFuzzInputPin* pPeer);

// One IQuenVantrel call that binds no source (a setting, a progress query, or SetSource with
// NULL), with arguments from the input.
void CallControl(IQuenVantrel* pControl, FuzzedDataProvider& in);
// The IMediaSeeking queries a graph makes, with the pointers given or NULL.
void QuerySeeking(IMediaSeeking* pSeeking, FuzzedDataProvider& in);

// Every type pPin offers through its enumerator, each well formed and accepted by the pin's own
// QueryAccept, then freed (the enumerator's copies live in task memory).
void WalkOfferedTypes(IPin* pPin);

}  // namespace vt_fuzz
