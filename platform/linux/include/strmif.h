// Linux stand-in: the DirectShow core interfaces and structures, with the SDK's method order
// and layouts. The setup records (AMOVIESETUP_*) are not here: as on Windows they belong to the
// base-class kit.
#pragma once

#include <objbase.h>

// Declares the contract between a filter graph, its filters and pins, and the allocators, samples
// and clocks that serve them; implementations and callers meet only through vtable order,
// structure layout and the IIDs. A graph adds filters and connects an output pin to an input pin
// with an agreed AM_MEDIA_TYPE. The two sides then settle an IMemAllocator through IMemInputPin,
// and samples taken with GetBuffer go downstream through Receive. State changes and the clock
// reach a filter through IMediaFilter. REFERENCE_TIME counts 100 ns units, so one second is
// 10,000,000.
typedef LONGLONG REFERENCE_TIME;
typedef REFERENCE_TIME* LPREFERENCE_TIME;
// Seconds as floating point: 1.5 here corresponds to 15,000,000 in REFERENCE_TIME, so converting
// between the two needs scaling, not just a cast.
typedef double REFTIME;
// Both handle types are pointer-sized integers, so a HANDLE needs a cast to become one, and the
// compiler cannot tell an event from a semaphore.
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

// The interfaces refer to one another in cycles (IPin returns IEnumMediaTypes, IEnumPins returns
// IPin), so the names must exist before the first body. Pointers to incomplete types are enough
// for these signatures.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IReferenceClock;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;
struct IMoniker;
struct IEnumMoniker;
struct IEnumRegFilters;

// Declarations only: one linked source must define each identifier that is used, for example by
// including initguid.h ahead of its DEFINE_GUID lines.
EXTERN_C const IID IID_IPersist;
EXTERN_C const IID IID_IPin;
EXTERN_C const IID IID_IEnumPins;
EXTERN_C const IID IID_IEnumMediaTypes;
EXTERN_C const IID IID_IFilterGraph;
EXTERN_C const IID IID_IEnumFilters;
EXTERN_C const IID IID_IMediaFilter;
EXTERN_C const IID IID_IBaseFilter;
EXTERN_C const IID IID_IReferenceClock;
EXTERN_C const IID IID_IMediaSample;
EXTERN_C const IID IID_IMediaSample2;
EXTERN_C const IID IID_IMemAllocator;
EXTERN_C const IID IID_IMemInputPin;
EXTERN_C const IID IID_IMediaSeeking;
EXTERN_C const IID IID_IQualityControl;
EXTERN_C const IID IID_IMediaEventSink;
EXTERN_C const IID IID_IGraphBuilder;
EXTERN_C const IID IID_IAMovieSetup;
EXTERN_C const IID IID_IAMFilterMiscFlags;
EXTERN_C const IID IID_IFilterMapper;
EXTERN_C const IID IID_IFilterMapper2;

// ---- structures ----
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  // lSampleSize has a meaning only when bFixedSizeSamples is TRUE.
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Tells which structure pbFormat points to. Check both this and cbFormat before casting the
  // block.
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  // Owned by the structure and allocated with CoTaskMemAlloc. Plain assignment copies only the
  // pointer, so a real copy must duplicate the block (and AddRef pUnk), or two owners would free
  // the same memory.
  BYTE* pbFormat;
} AM_MEDIA_TYPE;

// The direction is seen from the pin's own filter: data leaves a filter through PINDIR_OUTPUT.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

// Both limits count the terminator, so a name holds at most 127 characters.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

typedef struct _PinInfo {
  // QueryPinInfo hands this out with a reference added; the caller must release it when it is not
  // NULL.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  // NULL while the filter is in no graph; otherwise it carries a reference the caller of
  // QueryFilterInfo must release.
  IFilterGraph* pGraph;
} FILTER_INFO;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

typedef struct _AllocatorProperties {
  // The same record carries the request and the result of IMemAllocator::SetProperties. The
  // allocator may settle on other numbers than those asked for, so the caller has to check
  // pActual.
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

typedef struct tagAM_SAMPLE2_PROPERTIES {
  // Size in bytes of the part of the structure that is valid, which lets a caller exchange only
  // the leading fields.
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  // Meaningful only with AM_SAMPLE_TIMEVALID set in dwSampleFlags; tStop also needs
  // AM_SAMPLE_STOPVALID. A sample with a start but no stop has 0x10 set and 0x100 clear.
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  // Still belongs to the sample when read through IMediaSample2::GetProperties, so the caller must
  // not free it, unlike the copy IMediaSample::GetMediaType returns.
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

// AM_SAMPLE2_PROPERTIES.dwSampleFlags
enum tagAM_SAMPLE_PROPERTY_FLAGS {
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  AM_SAMPLE_TYPECHANGED = 0x8,
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
  // These last two are values for dwStreamId, not bits of dwSampleFlags: AM_STREAM_CONTROL shares
  // the value 1 with AM_SAMPLE_SPLICEPOINT.
  AM_STREAM_MEDIA = 0,
  AM_STREAM_CONTROL = 1
};

// IMemAllocator::GetBuffer flags
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// Without this flag GetBuffer may block until a sample is returned to the allocator; with it the
// call fails at once when none is free.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

typedef enum tagQualityMessageType { Famine = 0, Flood = 1 } QualityMessageType;

typedef struct tagQuality {
  QualityMessageType Type;
  // Parts per thousand of the current data rate: 1000 keeps the rate, 800 asks for 80 percent of
  // it.
  LONG Proportion;
  // Positive when samples arrive late, negative when they are early.
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
} Quality;

// IMediaSeeking
typedef enum AM_SEEKING_SeekingFlags {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  // The low two bits form one number, not two flags. Mask before comparing: 0x5 & 0x3 gives 0x1,
  // an absolute seek with SeekToKeyFrame added, whereas testing bit 0x1 alone would also match
  // IncrementalPositioning (0x3).
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
} AM_SEEKING_SEEKING_FLAGS;

typedef enum AM_SEEKING_SeekingCapabilities {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
} AM_SEEKING_SEEKING_CAPABILITIES;

// Filter mapper records
enum {
  // Higher merit is tried first when a graph picks filters by itself. Values in between are legal,
  // so MERIT_NORMAL + 1 ranks just above the normal filters. Filters at MERIT_DO_NOT_USE or below
  // are passed over in that search.
  MERIT_PREFERRED = 0x800000,
  MERIT_NORMAL = 0x600000,
  MERIT_UNLIKELY = 0x400000,
  MERIT_DO_NOT_USE = 0x200000,
  MERIT_SW_COMPRESSOR = 0x100000,
  MERIT_HW_COMPRESSOR = 0x100050
};

typedef struct _REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
} REGPINTYPES;

typedef struct _REGFILTERPINS {
  // Not const, so a string literal needs a cast in C++.
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  // Number of entries in the array at lpMediaType.
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

typedef struct _REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
} REGPINMEDIUM;

enum {
  // The bits replace the separate BOOLs of REGFILTERPINS: an output pin that may have many
  // instances is 0x4 | 0x8 = 0xC.
  REG_PINFLAG_B_ZERO = 0x1,
  REG_PINFLAG_B_RENDERER = 0x2,
  REG_PINFLAG_B_MANY = 0x4,
  REG_PINFLAG_B_OUTPUT = 0x8
};

typedef struct _REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
} REGFILTERPINS2;

typedef struct _REGFILTER2 {
  // Selects the union member: 1 means cPins and rgPins, 2 means cPins2 and rgPins2. The two
  // overlap in memory, so a wrong version makes the reader take one pin record for the other.
  DWORD dwVersion;
  DWORD dwMerit;
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
} REGFILTER2;

// ---- interfaces ----
struct IPersist : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

struct IPin : public IUnknown {
  // Called on the output pin, which negotiates and then calls ReceiveConnection on pReceivePin.
  // pmt may be NULL or partly specified, leaving the pins to find a type.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector,
                                                      const AM_MEDIA_TYPE* pmt) = 0;
  // Breaks only this pin's side of the connection, so it must be called on both pins.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
  // The string is allocated with CoTaskMemAlloc and freed by the caller. IBaseFilter::FindPin maps
  // it back to the pin, so identifiers must be unique within the filter.
  virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
  // On input nPin holds the capacity of apPin, on output the number of pins. E_NOTIMPL has a
  // meaning of its own: every input pin feeds every output pin.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
  // Arrives on another thread than the data. It has to make a blocked Receive return and further
  // samples be refused until EndFlush, or a seek could wait on the streaming thread forever.
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                               double dRate) = 0;
};
typedef IPin* PPIN;

struct IEnumPins : public IUnknown {
  // S_OK only when all cPins were delivered; S_FALSE means fewer, with the number in pcFetched.
  // The caller releases the pins it got.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) = 0;
};
typedef IEnumPins* PENUMPINS;

struct IEnumMediaTypes : public IUnknown {
  // The caller owns each structure returned: its format block and pUnk go first, then the
  // structure itself through CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                         ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) = 0;
};
typedef IEnumMediaTypes* PENUMMEDIATYPES;

struct IFilterGraph : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                                  const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};
typedef IFilterGraph* PFILTERGRAPH;

struct IEnumFilters : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter,
                                         ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) = 0;
};
typedef IEnumFilters* PENUMFILTERS;

struct IMediaFilter : public IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // tStart is the clock time at which stream time is zero: with tStart 30,000,000 and the clock at
  // 50,000,000, the stream is at 20,000,000, or two seconds.
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
  // May succeed with a code other than S_OK, such as VFW_S_STATE_INTERMEDIATE while a transition
  // is still under way, so SUCCEEDED alone does not prove that the state was reached.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
  // NULL is valid and means running without a clock, with samples handled as they come.
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) = 0;
};
typedef IMediaFilter* PMEDIAFILTER;

struct IBaseFilter : public IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  // A NULL pGraph means leaving the graph. The filter keeps the pointer without AddRef, since the
  // graph already holds the filter and a cycle would keep both alive.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};
typedef IBaseFilter* PFILTER;

struct IReferenceClock : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) = 0;
  // Signals once, when the clock reaches baseTime + streamTime.
  virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                               HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) = 0;
  // Uses a semaphore rather than an event so that periods elapsing before the waiter runs are
  // counted, not merged. It repeats until Unadvise.
  virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime,
                                                   REFERENCE_TIME periodTime,
                                                   HSEMAPHORE hSemaphore,
                                                   DWORD_PTR* pdwAdviseCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};
typedef IReferenceClock* PREFERENCECLOCK;

struct IMediaSample : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) = 0;
  // Returns the buffer's capacity directly, not an HRESULT; the number of valid bytes is
  // GetActualDataLength, which must not exceed it.
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart,
                                            REFERENCE_TIME* pTimeEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart,
                                            REFERENCE_TIME* pTimeEnd) = 0;
  // Answers S_OK for yes and S_FALSE for no. SUCCEEDED is true for both, so compare with S_OK;
  // IsPreroll and IsDiscontinuity work the same way.
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) = 0;
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  // S_FALSE with a NULL pointer when the type has not changed since the previous sample; otherwise
  // the caller frees the copy.
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};
typedef IMediaSample* PMEDIASAMPLE;

struct IMediaSample2 : public IMediaSample {
  // Copies at most cbProperties bytes of AM_SAMPLE2_PROPERTIES.
  virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD cbProperties,
                                                  const BYTE* pbProperties) = 0;
};
typedef IMediaSample2* PMEDIASAMPLE2;

struct IMemAllocator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                  ALLOCATOR_PROPERTIES* pActual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  // Makes waiting GetBuffer calls fail, which frees a blocked streaming thread. Samples still held
  // elsewhere stay valid until their last Release.
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer,
                                              REFERENCE_TIME* pStartTime,
                                              REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
  // Called by the sample when its reference count drops to zero; users of a sample call Release
  // instead.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) = 0;
};
typedef IMemAllocator* PMEMALLOCATOR;

struct IMemInputPin : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) = 0;
  // With bReadOnly TRUE the receiver must not modify the samples in place.
  virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
  // A receiver that keeps the sample after returning must AddRef it. S_FALSE tells the sender to
  // stop sending, although it is a success code.
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                    LONG* nSamplesProcessed) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};
typedef IMemInputPin* PMEMINPUTPIN;

struct IMediaSeeking : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* pCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* pFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* pFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                      LONGLONG Source,
                                                      const GUID* pSourceFormat) = 0;
  // Each flags value combines one positioning mode with modifiers. With AM_SEEKING_ReturnTime the
  // matching position is overwritten with the resulting time, so the pointers are both input and
  // output.
  virtual HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                                 LONGLONG* pStop, DWORD dwStopFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRate(double dRate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) = 0;
};
typedef IMediaSeeking* PMEDIASEEKING;

struct IQualityControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSelf, Quality q) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* piqc) = 0;
};

struct IMediaEventSink : public IUnknown {
  // The parameters are pointer-sized because some events pass strings or interfaces in them; their
  // meaning and ownership depend on EventCode.
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                           LONG_PTR EventParam2) = 0;
};

struct IGraphBuilder : public IFilterGraph {
  // Unlike ConnectDirect, may insert intermediate filters to make the two pins fit.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName,
                                                    LPCWSTR lpcwstrFilterName,
                                                    IBaseFilter** ppFilter) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IAMovieSetup : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Register() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};
typedef IAMovieSetup* PAMOVIESETUP;

// A renderer says so here, and the graph then waits for its EC_COMPLETE.
enum _AM_FILTER_MISC_FLAGS {
  AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1,
  AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2,
};

struct IAMFilterMiscFlags : public IUnknown {
  // Returns the flag bits themselves, not an HRESULT.
  virtual ULONG STDMETHODCALLTYPE GetMiscFlags() = 0;
};

struct IFilterMapper : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR Name,
                                                           CLSID* MRId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered,
                                                BOOL bOutput, BOOL bZero, BOOL bMany,
                                                CLSID ConnectsToFilter,
                                                LPCWSTR ConnectsToPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID clsFilter, LPCWSTR strName,
                                                    CLSID clsMajorType, CLSID clsSubType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID Filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID MRId) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID Filter, LPCWSTR Name) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit,
                                                        BOOL bInputNeeded, CLSID clsInMaj,
                                                        CLSID clsInSub, BOOL bRender,
                                                        BOOL bOututNeeded, CLSID clsOutMaj,
                                                        CLSID clsOutSub) = 0;
};

struct IFilterMapper2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                                   LPCWSTR Description) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory,
                                                     LPCOLESTR szInstance, REFCLSID Filter) = 0;
  // ppMoniker works both ways: it may supply a moniker saying where to store the data or receive
  // the new one, and may be NULL. A NULL pclsidCategory selects the default filter category.
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                                   IMoniker** ppMoniker,
                                                   const CLSID* pclsidCategory,
                                                   LPCOLESTR szInstance,
                                                   const REGFILTER2* prf2) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(
      IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
      DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
      const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
      const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};
