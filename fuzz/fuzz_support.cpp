#include "fuzz/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "pins/audio_output_pin.h"
#include "pins/export_video_output_pin.h"
#include "pins/track_output_pin.h"
#include "pins/video_force_sync_pin.h"
#include "pins/video_output_pin.h"
#include "pins/video_preview_pin.h"
#include "pins/video_two_pass_pin.h"

namespace vt_fuzz {

namespace {

// The largest format block and sample buffer a run hands out: far above any header the filter
// reads, small enough to keep a run fast.
const size_t kMaxFormatBytes = 512;
const LONG kMaxSampleBytes = 1 << 20;

// A GUID no interface of the system knows; the input varies its first field.
const GUID kStrangeGuid = {0x7a1e0c4d, 0x9b2f, 0x4c61,
                           {0x8e, 0x15, 0x3d, 0x77, 0x20, 0xa9, 0x5b, 0x02}};

GUID PickGuid(FuzzedDataProvider& in, const GUID* const* ppKnown, size_t cKnown) {
  const size_t i = in.ConsumeIntegralInRange<size_t>(0, cKnown + 1);
  if (i < cKnown) return *ppKnown[i];
  if (i == cKnown) return GUID_NULL;
  GUID guid = kStrangeGuid;
  guid.Data1 = in.ConsumeIntegral<ULONG>();
  return guid;
}

}  // namespace

void Fail(const char* pszWhat) {
  fprintf(stderr, "vt_fuzz: %s\n", pszWhat);
  abort();
}

HRESULT PickResult(FuzzedDataProvider& in) {
  static const HRESULT kResults[] = {S_OK,       S_FALSE,       E_FAIL,        E_POINTER,
                                     E_NOTIMPL,  E_OUTOFMEMORY, E_INVALIDARG,  E_UNEXPECTED,
                                     VFW_E_NO_ALLOCATOR,        VFW_E_TYPE_NOT_ACCEPTED,
                                     VFW_E_WRONG_STATE,         VFW_S_NO_MORE_ITEMS};
  if (in.ConsumeBool()) return S_OK;
  return in.PickValueInArray(kResults);
}

GUID PickMajorType(FuzzedDataProvider& in) {
  static const GUID* const kKnown[] = {&MEDIATYPE_Audio, &MEDIATYPE_Video};
  return PickGuid(in, kKnown, sizeof(kKnown) / sizeof(kKnown[0]));
}

GUID PickSubtype(FuzzedDataProvider& in) {
  static const GUID* const kKnown[] = {&MEDIASUBTYPE_PCM,   &MEDIASUBTYPE_YV12,
                                       &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_RGB24,
                                       &MEDIASUBTYPE_RGB32};
  return PickGuid(in, kKnown, sizeof(kKnown) / sizeof(kKnown[0]));
}

GUID PickFormatType(FuzzedDataProvider& in) {
  static const GUID* const kKnown[] = {&FORMAT_WaveFormatEx, &FORMAT_VideoInfo,
                                       &FORMAT_VideoInfo2, &FORMAT_None};
  return PickGuid(in, kKnown, sizeof(kKnown) / sizeof(kKnown[0]));
}

// ---- CFuzzedMediaType

CFuzzedMediaType::CFuzzedMediaType(FuzzedDataProvider& in) {
  memset(&m_mt, 0, sizeof(m_mt));
  m_mt.majortype = PickMajorType(in);
  m_mt.subtype = PickSubtype(in);
  m_mt.formattype = PickFormatType(in);
  m_mt.bFixedSizeSamples = in.ConsumeBool();
  m_mt.bTemporalCompression = in.ConsumeBool();
  m_mt.lSampleSize = in.ConsumeIntegral<ULONG>();
  m_block = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, kMaxFormatBytes));
  // The block's own heap copy, exactly as long as its bytes, so reading one byte more is caught.
  m_block.shrink_to_fit();
  const ULONG cbBlock = static_cast<ULONG>(m_block.size());
  enum Description { Truthful, ShorterThanBlock, NoBlockButLength, BlockWithoutLength };
  switch (in.ConsumeIntegralInRange<int>(Truthful, BlockWithoutLength)) {
    case Truthful:
      m_mt.cbFormat = cbBlock;
      m_mt.pbFormat = cbBlock > 0 ? m_block.data() : NULL;
      break;
    case ShorterThanBlock:
      m_mt.cbFormat = in.ConsumeIntegralInRange<ULONG>(0, cbBlock);
      m_mt.pbFormat = cbBlock > 0 ? m_block.data() : NULL;
      break;
    case NoBlockButLength:
      m_mt.cbFormat = in.ConsumeIntegralInRange<ULONG>(1, kMaxFormatBytes);
      m_mt.pbFormat = NULL;
      break;
    case BlockWithoutLength:
      m_mt.cbFormat = 0;
      m_mt.pbFormat = cbBlock > 0 ? m_block.data() : NULL;
      break;
  }
}

// ---- CFuzzObject

ULONG CFuzzObject::ReleaseObject() {
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

// ---- CFuzzSample

CFuzzSample::CFuzzSample(FuzzedDataProvider& in) {
  const int nPointer = in.ConsumeIntegralInRange<int>(0, 7);
  m_pointerAnswer = nPointer == 0   ? PointerAnswer::Fails
                    : nPointer == 1 ? PointerAnswer::NoBuffer
                                    : PointerAnswer::Buffer;
  m_cbSize = in.ConsumeIntegralInRange<LONG>(-16, kMaxSampleBytes);
  // new[] of 0 bytes still gives an address, one that may not be touched.
  m_buffer.reset(new BYTE[static_cast<size_t>(std::max<LONG>(m_cbSize, 0))]);
  m_hrSetters = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? PickResult(in) : S_OK;
  m_hrMediaType = in.ConsumeBool() ? S_FALSE : PickResult(in);
  if (in.ConsumeBool()) m_attached.reset(new CFuzzedMediaType(in));
}

CFuzzSample::~CFuzzSample() = default;

STDMETHODIMP CFuzzSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == NULL) return E_POINTER;
  switch (m_pointerAnswer) {
    case PointerAnswer::Fails:
      *ppBuffer = NULL;
      return E_FAIL;
    case PointerAnswer::NoBuffer:
      *ppBuffer = NULL;
      return S_OK;
    case PointerAnswer::Buffer:
      break;
  }
  *ppBuffer = m_buffer.get();
  return S_OK;
}

STDMETHODIMP CFuzzSample::GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
  return VFW_E_SAMPLE_TIME_NOT_SET;
}

STDMETHODIMP CFuzzSample::SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
  return m_hrSetters;
}

STDMETHODIMP CFuzzSample::SetActualDataLength(LONG cb) {
  Check(cb >= 0 && cb <= m_cbSize, "the data length set on a sample lies outside its buffer");
  m_cbActual = cb;
  return m_hrSetters;
}

STDMETHODIMP CFuzzSample::GetMediaType(AM_MEDIA_TYPE** ppType) {
  if (ppType == NULL) return E_POINTER;
  // Success with no type is what a sample without a type change says (S_FALSE); a sample that
  // reports one (S_OK) may still hand out nothing.
  *ppType = m_attached ? CreateMediaType(m_attached->Get()) : NULL;
  return m_hrMediaType;
}

// ---- CFuzzAllocator

STDMETHODIMP CFuzzAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == NULL || pActual == NULL) return E_POINTER;
  // Every pin of the filter asks for one buffer that holds something.
  Check(pRequest->cBuffers > 0 && pRequest->cbBuffer > 0, "a buffer request of no bytes");
  const HRESULT hr = m_in.ConsumeIntegralInRange<int>(0, 5) == 0 ? PickResult(m_in) : S_OK;
  if (FAILED(hr)) return hr;
  // A grant may differ from the request in any field: more, less, negative.
  m_granted = *pRequest;
  if (m_in.ConsumeBool()) m_granted.cBuffers = m_in.ConsumeIntegral<LONG>();
  switch (m_in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;
    case 1:
      // A few bytes either side of the request, wrapping as the allocator's arithmetic might.
      m_granted.cbBuffer = static_cast<LONG>(static_cast<ULONG>(m_granted.cbBuffer) -
                                             m_in.ConsumeIntegralInRange<ULONG>(0, 32) + 16);
      break;
    default:
      m_granted.cbBuffer = m_in.ConsumeIntegral<LONG>();
      break;
  }
  if (m_in.ConsumeBool()) m_granted.cbAlign = m_in.ConsumeIntegral<LONG>();
  if (m_in.ConsumeBool()) m_granted.cbPrefix = m_in.ConsumeIntegral<LONG>();
  *pActual = m_granted;
  return hr;
}

STDMETHODIMP CFuzzAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == NULL) return E_POINTER;
  *pProps = m_granted;
  return S_OK;
}

STDMETHODIMP CFuzzAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD) {
  if (ppBuffer == NULL) return E_POINTER;
  return HandOut(m_in, ppBuffer, VFW_E_NOT_COMMITTED, [&] { return new CFuzzSample(m_in); });
}

// ---- CFuzzInputPin

namespace {

// The types a downstream pin offers; Next may lie (success without a type, or with none fetched).
class CFuzzTypeEnum final : public IEnumMediaTypes, private CFuzzObject {
 public:
  explicit CFuzzTypeEnum(FuzzedDataProvider& in) : m_in(in) {
    const int nTypes = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < nTypes; ++i) m_types.emplace_back(new CFuzzedMediaType(in));
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return QueryOne<IEnumMediaTypes>(this, IID_IEnumMediaTypes, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
  STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

  STDMETHODIMP Next(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) override {
    if (ppTypes == NULL) return E_POINTER;
    if (pcFetched != NULL) *pcFetched = 0;
    if (cTypes == 0) return S_OK;
    ppTypes[0] = NULL;
    if (m_nNext >= m_types.size()) return S_FALSE;
    switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return S_OK;  // claims a type, hands out none
      case 1:
        ppTypes[0] = CreateMediaType(m_types[m_nNext++]->Get());
        return S_OK;  // hands one out, leaves the count at 0
      default:
        ppTypes[0] = CreateMediaType(m_types[m_nNext++]->Get());
        if (pcFetched != NULL) *pcFetched = ppTypes[0] != NULL ? 1 : 0;
        return ppTypes[0] != NULL ? S_OK : E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP Skip(ULONG cTypes) override {
    m_nNext = std::min(m_types.size(), m_nNext + cTypes);
    return m_nNext < m_types.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_nNext = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override { return E_NOTIMPL; }

 private:
  FuzzedDataProvider& m_in;
  std::vector<std::unique_ptr<CFuzzedMediaType>> m_types;
  size_t m_nNext = 0;
};

}  // namespace

CFuzzInputPin::CFuzzInputPin(FuzzedDataProvider& in) : m_in(in) {}

CFuzzInputPin::~CFuzzInputPin() {
  if (m_pConnector != NULL) m_pConnector->Release();
}

STDMETHODIMP CFuzzInputPin::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPin)) {
    *ppv = static_cast<IPin*>(this);
  } else if (IsEqualGUID(riid, IID_IMemInputPin)) {
    // A pin without the memory transport, or one that says yes and hands out nothing.
    switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return E_NOINTERFACE;
      case 1:
        return S_OK;
      default:
        *ppv = static_cast<IMemInputPin*>(this);
        break;
    }
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP CFuzzInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  Check(pConnector != NULL && pmt != NULL, "ReceiveConnection without a connector or a type");
  Check(pmt->cbFormat == 0 || pmt->pbFormat != NULL,
        "a connection type announces a format block it does not have");
  if (m_pConnector != NULL) return VFW_E_ALREADY_CONNECTED;
  const HRESULT hr = PickResult(m_in);
  if (FAILED(hr)) return hr;
  m_pConnector = pConnector;
  m_pConnector->AddRef();
  return hr;
}

STDMETHODIMP CFuzzInputPin::Disconnect() {
  if (m_pConnector == NULL) return S_FALSE;
  m_pConnector->Release();
  m_pConnector = NULL;
  return S_OK;
}

STDMETHODIMP CFuzzInputPin::ConnectedTo(IPin** ppPin) {
  if (ppPin == NULL) return E_POINTER;
  *ppPin = m_pConnector;
  if (m_pConnector == NULL) return VFW_E_NOT_CONNECTED;
  m_pConnector->AddRef();
  return S_OK;
}

STDMETHODIMP CFuzzInputPin::QueryDirection(PIN_DIRECTION* pDir) {
  if (pDir == NULL) return E_POINTER;
  switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return E_FAIL;
    case 1:
      *pDir = PINDIR_OUTPUT;
      return S_OK;
    default:
      *pDir = PINDIR_INPUT;
      return S_OK;
  }
}

STDMETHODIMP CFuzzInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == NULL) return E_POINTER;
  return HandOut(m_in, ppEnum, E_NOTIMPL, [&] { return new CFuzzTypeEnum(m_in); });
}

STDMETHODIMP CFuzzInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == NULL) return E_POINTER;
  return HandOut(m_in, ppAllocator, VFW_E_NO_ALLOCATOR,
                 [&] { return new CFuzzAllocator(m_in); });
}

STDMETHODIMP CFuzzInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL) {
  Check(pAllocator != NULL, "NotifyAllocator without an allocator");
  return m_in.ConsumeIntegralInRange<int>(0, 7) == 0 ? PickResult(m_in) : S_OK;
}

STDMETHODIMP CFuzzInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == NULL) return E_POINTER;
  if (m_in.ConsumeBool()) return E_NOTIMPL;
  pProps->cBuffers = m_in.ConsumeIntegral<LONG>();
  pProps->cbBuffer = m_in.ConsumeIntegral<LONG>();
  pProps->cbAlign = m_in.ConsumeIntegral<LONG>();
  pProps->cbPrefix = m_in.ConsumeIntegral<LONG>();
  return S_OK;
}

STDMETHODIMP CFuzzInputPin::Receive(IMediaSample* pSample) {
  Check(pSample != NULL, "Receive without a sample");
  // Every byte the sample says it carries is read: a length past the buffer is caught here.
  BYTE* pBuffer = NULL;
  pSample->GetPointer(&pBuffer);
  const LONG cbActual = pSample->GetActualDataLength();
  Check(cbActual >= 0 && cbActual <= pSample->GetSize(), "a sample carries more than its buffer");
  volatile BYTE bDigest = 0;
  for (LONG i = 0; i < cbActual; ++i) bDigest = bDigest ^ pBuffer[i];
  (void)bDigest;
  if (m_pCheck != NULL) m_pCheck->Inspect(pSample);
  return m_in.ConsumeIntegralInRange<int>(0, 7) == 0 ? PickResult(m_in) : S_OK;
}

// ---- CFilterUnderTest

CFilterUnderTest::CFilterUnderTest() : m_pControl(NULL), m_pSeeking(NULL) {
  HRESULT hr = S_OK;
  CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
  Check(pUnknown != NULL && SUCCEEDED(hr), "the filter could not be created");
  pUnknown->NonDelegatingAddRef();
  m_pFilter = static_cast<CVantrelSplitter*>(pUnknown);
  pUnknown->NonDelegatingQueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
  pUnknown->NonDelegatingQueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
  Check(m_pControl != NULL && m_pSeeking != NULL, "the filter lacks one of its faces");
}

CFilterUnderTest::~CFilterUnderTest() {
  m_pSeeking->Release();
  m_pControl->Release();
  m_pFilter->NonDelegatingRelease();
}

// ---- the pins under test

namespace {

// What the roster gives every pin: the filter, its lock and clock, a build mode.
PinArgs BaseArgs(CVantrelSplitter& filter, int nBuildMode) {
  PinArgs args;
  args.pFilter = &filter;
  args.pLock = filter.FilterLock();
  args.pClock = &filter.Clock();
  args.nBuildMode = nBuildMode;
  return args;
}

// The same with any mode, the ones the roster never gives such a pin included.
PinArgs BaseArgs(CVantrelSplitter& filter, FuzzedDataProvider& in) {
  return BaseArgs(filter, in.ConsumeIntegralInRange<int>(-1, 5));
}

// An audio pin of stream 0 whose format is the 18 bytes of the stream's record.
CTessorOutputPin* MakeAudioPin(CVantrelSplitter& filter, ITimelineSource*, FuzzedDataProvider& in,
                               HRESULT* phr) {
  PinArgs args = BaseArgs(filter, in);
  args.nStream = 0;
  const std::vector<BYTE> format = in.ConsumeBytes<BYTE>(sizeof(args.wfx));
  if (!format.empty()) memcpy(&args.wfx, format.data(), format.size());
  return new CAuidoOutputPin(args, phr);
}

// A chunk of the host's bytes, of any length, at any position.
HRESULT DeliverAudioChunk(CTessorOutputPin* pPin, FuzzedDataProvider& in) {
  const std::vector<BYTE> chunk =
      in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 4096));
  const REFERENCE_TIME rtStart = in.ConsumeIntegral<REFERENCE_TIME>();
  const REFERENCE_TIME rtStop = in.ConsumeIntegral<REFERENCE_TIME>();
  return static_cast<CAuidoOutputPin*>(pPin)->DeliverAudio(
      chunk.data(), static_cast<long>(chunk.size()), rtStart, rtStop, 0);
}

// A track-mode pin: two per track item, built with flag 1 or 0; the item is never called.
CTessorOutputPin* MakeTrackPin(CVantrelSplitter& filter, ITimelineSource*, FuzzedDataProvider& in,
                               HRESULT* phr) {
  PinArgs args = BaseArgs(filter, in);
  args.nTrackFlag = in.ConsumeIntegralInRange<int>(0, 1);
  return new CVantrelOutputPin(args, phr);
}

// A track-mode pin carries no data: there is nothing its worker would deliver.
HRESULT DeliverNothing(CTessorOutputPin*, FuzzedDataProvider& in) {
  in.ConsumeIntegral<uint32_t>();
  return S_FALSE;
}

// A video pin of class TPin whose own worker runs on the harness's thread, for as many
// iterations as the input asks: the exit flag is raised at the last one's fetch (as by an Inactive
// that comes while the worker fetches) or as soon as an end-of-stream went out, so the thread is
// never needed; the loop's pauses (an end-of-source poll, a failure that repeats) return at once.
template <class TPin>
class CFramePinUnderTest final : public TPin {
 public:
  CFramePinUnderTest(const PinArgs& args, HRESULT* phr) : TPin(args, phr) {}

  // What the host or the graph may change while no worker runs.
  void ChangeWhileStopped(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: {
        // A seek as the filter makes it: the clock's segment, the pin's start, the clock's word.
        const REFERENCE_TIME rt = in.ConsumeBool()
                                      ? in.ConsumeIntegralInRange<REFERENCE_TIME>(0, 1LL << 36)
                                      : in.ConsumeIntegral<REFERENCE_TIME>();
        this->m_pClock->Seek(rt);
        this->SetStartPosition(rt);
        this->m_pClock->ConfirmSeek(rt);
        break;
      }
      case 1:
        this->SetTimeLimit(in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-1, 200)
                                            : in.ConsumeIntegral<int>());
        break;
      case 2:
        this->SetExportSourceMode(in.ConsumeBool());
        break;
      case 3: {
        const Quality q = {Famine, 1000, in.ConsumeIntegral<REFERENCE_TIME>(), 0};
        this->Notify(NULL, q);
        break;
      }
      default:
        break;
    }
  }

  void RunWorker(int nIterations) {
    m_nIterationsLeft = nIterations;
    this->m_bExit.store(FALSE);
    this->m_hStepEvent.Set();
    this->m_hRunEvent.Set();
    this->ThreadProc();
  }

  HRESULT DeliverEndOfStream() override {
    this->m_bExit.store(TRUE);
    return TPin::DeliverEndOfStream();
  }

  // The pause waits for the host or downstream to change; here both answer from the input on
  // this very thread, so waiting would change nothing but the run's time (the pauses of the
  // failures that repeat were about nine tenths of it).
  void PollPause() override {}

 protected:
  void BeforeFrameFetch() override {
    TPin::BeforeFrameFetch();
    if (--m_nIterationsLeft <= 0) this->m_bExit.store(TRUE);
  }

 private:
  int m_nIterationsLeft = 0;
};

// A video pin in the mode the roster builds its class for. The stream's video block from the
// input: mostly a small frame at a common rate, sometimes any bytes (an unusable stream
// included), with settings as the roster copies them.
template <class TPin, int nBuildMode>
CTessorOutputPin* MakeVideoPin(CVantrelSplitter& filter, ITimelineSource* pHost,
                               FuzzedDataProvider& in, HRESULT* phr) {
  PinArgs args = BaseArgs(filter, nBuildMode);
  args.pSource = pHost;
  args.nStream = in.ConsumeIntegralInRange<int>(0, 3);
  const std::vector<BYTE> block = in.ConsumeBytes<BYTE>(sizeof(args.video));
  if (!block.empty()) memcpy(&args.video, block.data(), block.size());
  if (in.ConsumeIntegralInRange<int>(0, 3) > 0) {
    static const double kRates[] = {25.0, 29.97, 30.0, 24.0, 60.0, 1.0};
    args.video.nWidth = in.ConsumeIntegralInRange<int>(1, 64);
    args.video.nHeight = in.ConsumeIntegralInRange<int>(1, 64);
    args.video.dFramesPerSecond = in.PickValueInArray(kRates);
  }
  args.settings.nTimeLimitMs = in.ConsumeIntegralInRange<int>(-1, 200);
  args.settings.bBackground = in.ConsumeBool();
  args.settings.nPriority = in.ConsumeIntegralInRange<int>(-2, 2);
  return new CFramePinUnderTest<TPin>(args, phr);
}

template <class TPin>
HRESULT DeliverFrames(CTessorOutputPin* pPin, FuzzedDataProvider& in) {
  CFramePinUnderTest<TPin>* pFramePin = static_cast<CFramePinUnderTest<TPin>*>(pPin);
  pFramePin->ChangeWhileStopped(in);
  pFramePin->RunWorker(in.ConsumeIntegralInRange<int>(1, 4));
  return S_OK;
}

}  // namespace

const PinMaker kPinMakers[] = {
    {MakeAudioPin, DeliverAudioChunk, FALSE},
    {MakeTrackPin, DeliverNothing, FALSE},
    {MakeVideoPin<CVideoOutputPin, BuildMode::Playback>, DeliverFrames<CVideoOutputPin>, TRUE},
    {MakeVideoPin<CVideoPreviewOutputPin, BuildMode::Preview>,
     DeliverFrames<CVideoPreviewOutputPin>, TRUE},
    {MakeVideoPin<CVideoForceSyncOutputPin2, BuildMode::ForceSync>,
     DeliverFrames<CVideoForceSyncOutputPin2>, TRUE},
    {MakeVideoPin<CExportVideoOutputPin, BuildMode::Export>,
     DeliverFrames<CExportVideoOutputPin>, TRUE},
    {MakeVideoPin<CVideoTwoPassPin, BuildMode::Export>, DeliverFrames<CVideoTwoPassPin>, TRUE},
};
const int kPinMakerCount = sizeof(kPinMakers) / sizeof(kPinMakers[0]);

const PinMaker& PickPinMaker(FuzzedDataProvider& in) {
  return kPinMakers[in.ConsumeIntegralInRange<int>(0, kPinMakerCount - 1)];
}

const PinMaker& PickFramePinMaker(FuzzedDataProvider& in) {
  int cFramePins = 0;
  for (const PinMaker& maker : kPinMakers) cFramePins += maker.bFetchesFrames ? 1 : 0;
  int nChosen = in.ConsumeIntegralInRange<int>(0, cFramePins - 1);
  for (const PinMaker& maker : kPinMakers) {
    if (maker.bFetchesFrames && nChosen-- == 0) return maker;
  }
  Fail("no video pin among the makers");
}

CFuzzInputPin* ConnectToFuzzedPeer(IPin* pPin, const AM_MEDIA_TYPE* pmt, FuzzedDataProvider& in) {
  CFuzzInputPin* pPeer = new CFuzzInputPin(in);
  const HRESULT hr = pPin->Connect(pPeer, pmt);
  CComRef<IPin> connected;
  const HRESULT hrConnected = pPin->ConnectedTo(&connected);
  Check(SUCCEEDED(hr) == (hrConnected == S_OK), "Connect's result and the connection disagree");
  Check(SUCCEEDED(hr) == (pPeer->HasConnector() != FALSE),
        "the pin and its peer disagree on the connection");
  if (SUCCEEDED(hr)) {
    AM_MEDIA_TYPE mt;
    Check(pPin->ConnectionMediaType(&mt) == S_OK, "a connected pin has no connection type");
    FreeMediaType(mt);
  }
  return pPeer;
}

void DisconnectAndRelease(IPin* pPin, CFuzzInputPin* pPeer) {
  pPeer->Disconnect();
  pPin->Disconnect();
  pPeer->Release();
}

namespace {

// A value that is mostly small (the interesting edges) and sometimes anything.
int PickInt(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-3, 5) : in.ConsumeIntegral<int>();
}

}  // namespace

void CallControl(IQuenVantrel* pControl, FuzzedDataProvider& in) {
  // Every setting is taken as given, except a size whose 32-bit product is 0.
  const auto checkSize = [](HRESULT hr, int nWidth, int nHeight) {
    const bool bNoArea = static_cast<UINT>(nWidth) * static_cast<UINT>(nHeight) == 0;
    Check(hr == (bNoArea ? E_INVALIDARG : S_OK), "a size is judged by more than its product");
  };
  // A progress query writes nothing, or a value that never exceeds the whole.
  const int kUnwritten = INT_MIN;
  int nOut = kUnwritten;
  int* pOut = in.ConsumeBool() ? &nOut : NULL;
  const int nFirst = PickInt(in);
  const int nSecond = PickInt(in);
  HRESULT hr = S_OK;
  switch (in.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: hr = pControl->SetBuildMode(nFirst); break;
    case 1: checkSize(pControl->SetOutputSize(nFirst, nSecond), nFirst, nSecond); break;
    case 2: checkSize(pControl->SetDisplaySize(nFirst, nSecond), nFirst, nSecond); break;
    case 3:
      hr = pControl->GetProgress(pOut);
      Check(pOut != NULL ? hr == S_OK || hr == E_FAIL : hr == E_POINTER,
            "GetProgress answers outside its codes");
      Check(nOut == kUnwritten || nOut <= 100, "progress beyond 100 percent");
      return;
    case 4: hr = pControl->SetWorkerPriority(nFirst); break;
    case 5: hr = pControl->SetBackgroundMode(nFirst); break;
    case 6: hr = pControl->SetExportSourceMode(nFirst); break;
    case 7:
      hr = pControl->GetElapsedTime(pOut);
      Check(hr == (pOut != NULL ? S_OK : E_POINTER), "GetElapsedTime answers outside its codes");
      return;
    case 8: hr = pControl->SetTimeLimit(nFirst); break;
    case 9: hr = pControl->SetForceSeek(nFirst); break;
    case 10: hr = pControl->SetTwoPass(nFirst, nSecond); break;
    case 11: hr = pControl->SetLegacyFormat(nFirst); break;
    case 12: hr = pControl->SetSource(NULL) == E_INVALIDARG ? S_OK : E_FAIL; break;
  }
  Check(hr == S_OK, "a setting refuses a value it takes as given");
}

void QuerySeeking(IMediaSeeking* pSeeking, FuzzedDataProvider& in) {
  LONGLONG llFirst = 0, llSecond = 0;
  LONGLONG* pFirst = in.ConsumeBool() ? &llFirst : NULL;
  LONGLONG* pSecond = in.ConsumeBool() ? &llSecond : NULL;
  // A NULL out pointer is refused where the position is required, and means "not asked" where
  // it is optional.
  const HRESULT hrRequired = pFirst != NULL ? S_OK : E_POINTER;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: Check(pSeeking->GetDuration(pFirst) == hrRequired, "GetDuration's result"); break;
    case 1:
      Check(pSeeking->GetStopPosition(pFirst) == hrRequired, "GetStopPosition's result");
      break;
    case 2: Check(pSeeking->GetPositions(pFirst, pSecond) == S_OK, "GetPositions fails"); break;
    case 3: Check(pSeeking->GetAvailable(pFirst, pSecond) == S_OK, "GetAvailable fails"); break;
    case 4: pSeeking->GetCurrentPosition(pFirst); break;
  }
}

void WalkOfferedTypes(IPin* pPin) {
  CComRef<IEnumMediaTypes> types;
  if (pPin->EnumMediaTypes(&types) != S_OK || !types) return;
  for (;;) {
    AM_MEDIA_TYPE* pmt = NULL;
    ULONG cFetched = 0;
    if (types->Next(1, &pmt, &cFetched) != S_OK || cFetched != 1) {
      DeleteMediaType(pmt);
      return;
    }
    Check(pmt != NULL, "an enumerator counted a type it did not hand out");
    Check(pmt->cbFormat == 0 || pmt->pbFormat != NULL, "an offered type lacks its format block");
    // What a pin offers it must accept (a graph's QueryAccept with the connection type).
    Check(pPin->QueryAccept(pmt) == S_OK, "a pin refuses a type it offers");
    DeleteMediaType(pmt);
  }
}

}  // namespace vt_fuzz
