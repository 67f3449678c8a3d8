#include "baseclasses/allocator.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <vfwmsgs.h>

#include <new>

#include "baseclasses/exception_wall.h"
#include "baseclasses/media_type.h"

namespace {

// The sample flags a holder may set through IMediaSample2::SetProperties.
const DWORD kSettableSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL |
                                   AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID |
                                   AM_SAMPLE_STOPVALID | AM_SAMPLE_TIMEDISCONTINUITY |
                                   AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_ENDOFSTREAM;

// Whether the first cb bytes of a properties record reach past the given field.
#define PROPS_COVER(cb, field) \
  ((cb) >= offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

LONGLONG RoundUp(LONGLONG value, LONGLONG alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Where each sample's data starts within its slot, and the slot's size, for the stored
// properties: the data start and the slot are both multiples of the alignment.
struct SampleLayout {
  LONGLONG prefixOffset;
  LONGLONG stride;
};

SampleLayout LayoutFor(LONG cbBuffer, LONG cbPrefix, LONG cbAlign) {
  SampleLayout layout;
  layout.prefixOffset = RoundUp(cbPrefix, cbAlign);
  layout.stride = RoundUp(layout.prefixOffset + cbBuffer, cbAlign);
  return layout;
}

void SetFlag(DWORD& flags, DWORD flag, BOOL on) {
  if (on) {
    flags |= flag;
  } else {
    flags &= ~flag;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CMediaSample

CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr,
                           LPBYTE pBuffer, LONG length)
    : m_pName(pName),
      m_pAllocator(pAllocator),
      m_cRef(0),
      m_dwFlags(0),
      m_dwTypeSpecificFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_dwStreamId(AM_STREAM_MEDIA),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_bMediaTimeValid(FALSE),
      m_pMediaType(NULL),
      m_bHandedOut(FALSE) {
  if (pAllocator == NULL && phr != NULL) *phr = E_POINTER;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSample) || IsEqualGUID(riid, IID_IMediaSample2) ||
      IsEqualGUID(riid, IID_IUnknown)) {
    return GetInterface(static_cast<IMediaSample2*>(this), ppv);
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
  return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
  const LONG cRef = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (cRef < 0) {
    // Released once too often: the sample is already back, so undo rather than return it twice.
    m_cRef.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  if (cRef == 0) {
    // May free this sample (a decommit waiting for it) and the allocator: touch nothing after.
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(cRef);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == NULL) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
  if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_End;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == NULL) {
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (pTimeEnd == NULL) {
    m_dwFlags &= ~AM_SAMPLE_STOPVALID;
  } else {
    m_End = *pTimeEnd;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
  SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, bIsPreroll);
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lLen) {
  if (lLen < 0 || lLen > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = lLen;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (ppMediaType == NULL) return E_POINTER;
  *ppMediaType = NULL;
  if (m_pMediaType == NULL) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  AM_MEDIA_TYPE* pCopy = NULL;
  if (pMediaType != NULL) {
    pCopy = CreateMediaType(pMediaType);
    if (pCopy == NULL) return E_OUTOFMEMORY;
  }
  DeleteMediaType(m_pMediaType);
  m_pMediaType = pCopy;
  SetFlag(m_dwFlags, AM_SAMPLE_TYPECHANGED, pCopy != NULL);
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
  return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == NULL || pTimeEnd == NULL) return E_POINTER;
  if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == NULL) {
    m_bMediaTimeValid = FALSE;
    return S_OK;
  }
  if (pTimeEnd == NULL) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_bMediaTimeValid = TRUE;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == NULL) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props;
  props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  props.dwSampleFlags = m_dwFlags;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // The sample's own copy, valid while the sample is held; the caller does not free it.
  props.pMediaType = m_pMediaType;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == NULL) return E_POINTER;
  if (cbProperties < sizeof(DWORD) || cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES props;
  memset(&props, 0, sizeof(props));
  memcpy(&props, pbProperties, cbProperties);
  if (props.cbData != cbProperties) return E_INVALIDARG;

  // Everything is checked before anything changes. The buffer is the allocator's: it can be
  // named but not moved or resized.
  if (PROPS_COVER(cbProperties, pbBuffer) && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
  if (PROPS_COVER(cbProperties, cbBuffer) && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;
  if (PROPS_COVER(cbProperties, lActual) && (props.lActual < 0 || props.lActual > m_cbBuffer)) {
    return VFW_E_BUFFER_OVERFLOW;
  }
  AM_MEDIA_TYPE* pNewType = NULL;
  const BOOL bSetsType = PROPS_COVER(cbProperties, pMediaType);
  if (bSetsType && props.pMediaType != NULL && props.pMediaType != m_pMediaType) {
    pNewType = CreateMediaType(props.pMediaType);
    if (pNewType == NULL) return E_OUTOFMEMORY;
  }

  if (PROPS_COVER(cbProperties, dwTypeSpecificFlags)) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  if (PROPS_COVER(cbProperties, dwSampleFlags)) {
    m_dwFlags = (m_dwFlags & AM_SAMPLE_TYPECHANGED) | (props.dwSampleFlags & kSettableSampleFlags);
  }
  if (PROPS_COVER(cbProperties, lActual)) m_lActual = props.lActual;
  if (PROPS_COVER(cbProperties, tStart)) m_Start = props.tStart;
  if (PROPS_COVER(cbProperties, tStop)) m_End = props.tStop;
  if (PROPS_COVER(cbProperties, dwStreamId)) m_dwStreamId = props.dwStreamId;
  if (bSetsType && props.pMediaType != m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = pNewType;
    SetFlag(m_dwFlags, AM_SAMPLE_TYPECHANGED, pNewType != NULL);
  }
  return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0 || (ptr == NULL && cBytes > 0)) return E_INVALIDARG;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

AM_MEDIA_TYPE* CMediaSample::ResetForReuse() {
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = AM_STREAM_MEDIA;
  m_lActual = m_cbBuffer;
  m_bMediaTimeValid = FALSE;
  AM_MEDIA_TYPE* pmt = m_pMediaType;
  m_pMediaType = NULL;
  return pmt;
}

// ---------------------------------------------------------------------------------------------
// CBaseAllocator

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk, phr),
      m_lCount(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bPropertiesSet(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE),
      m_cDecommits(0),
      m_cWaiters(0) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::AdjustProperties(const ALLOCATOR_PROPERTIES& request,
                                         ALLOCATOR_PROPERTIES* pActual) {
  *pActual = request;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == NULL || pActual == NULL) return E_POINTER;
  CAutoLock lock(&m_csLock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (!AllSamplesBackLocked()) return VFW_E_BUFFERS_OUTSTANDING;
  if (pRequest->cbAlign <= 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;

  ALLOCATOR_PROPERTIES granted;
  const HRESULT hr = AdjustProperties(*pRequest, &granted);
  if (FAILED(hr)) return hr;
  m_lCount = granted.cBuffers;
  m_lSize = granted.cbBuffer;
  m_lAlignment = granted.cbAlign;
  m_lPrefix = granted.cbPrefix;
  m_bPropertiesSet = TRUE;
  *pActual = granted;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == NULL) return E_POINTER;
  CAutoLock lock(&m_csLock);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock lock(&m_csLock);
  if (m_bCommitted) return S_OK;
  if (m_bDecommitInProgress) {
    // The memory is still there: take it back into use instead of waiting for it to go.
    // Waiters from before the Decommit were woken by it and still end with VFW_E_NOT_COMMITTED.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return S_OK;
  }
  if (!m_bPropertiesSet || m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  const HRESULT hr = CallBehindWall([&] {
    m_samples.reserve(static_cast<size_t>(m_lCount));
    m_free.reserve(static_cast<size_t>(m_lCount));
    return Alloc();
  });
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  CAutoLock lock(&m_csLock);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = FALSE;
  ++m_cDecommits;
  if (AllSamplesBackLocked()) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;
  }
  // Every waiter looks again and finds the allocator decommitted.
  if (m_cWaiters > 0) m_cvSampleFreed.WakeAll();
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                       REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppBuffer == NULL) return E_POINTER;
  *ppBuffer = NULL;
  CMediaSample* pSample = NULL;
  {
    CAutoLock lock(&m_csLock);
    const LONG cDecommitsAtCall = m_cDecommits;
    for (;;) {
      // A Decommit while this caller waited ends the wait, even when a Commit has followed:
      // the caller was told to stop with the old commit, not to carry on into a new one.
      if (!m_bCommitted || m_cDecommits != cDecommitsAtCall) return VFW_E_NOT_COMMITTED;
      if (!m_free.empty()) break;
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++m_cWaiters;
      m_cvSampleFreed.Sleep(&m_csLock);
      --m_cWaiters;
    }
    pSample = m_free.back();
    m_free.pop_back();
    pSample->m_bHandedOut = TRUE;
    pSample->m_cRef.store(1, std::memory_order_relaxed);
  }
  // Released by ReleaseBuffer when the sample comes back. The caller holds a reference of its
  // own across this call, so the allocator cannot go away in between.
  AddRef();
  *ppBuffer = pSample;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (pBuffer == NULL) return E_POINTER;
  AM_MEDIA_TYPE* pStaleType = NULL;
  {
    CAutoLock lock(&m_csLock);
    CMediaSample* pSample = NULL;
    for (CMediaSample* pCandidate : m_samples) {
      if (static_cast<IMediaSample*>(pCandidate) == pBuffer) {
        pSample = pCandidate;
        break;
      }
    }
    if (pSample == NULL || !pSample->m_bHandedOut ||
        pSample->m_cRef.load(std::memory_order_acquire) != 0) {
      return E_INVALIDARG;
    }
    pStaleType = pSample->ResetForReuse();
    pSample->m_bHandedOut = FALSE;
    m_free.push_back(pSample);  // capacity reserved at Commit: cannot throw
    if (m_bDecommitInProgress && AllSamplesBackLocked()) {
      m_bDecommitInProgress = FALSE;
      Free();
    } else if (m_bCommitted && m_cWaiters > 0) {
      // One sample for one waiter; a waiter that finds it taken by a caller that did not wait
      // sleeps again, and the next sample back wakes the next one.
      m_cvSampleFreed.WakeOne();
    }
  }
  DeleteMediaType(pStaleType);
  Release();  // the reference GetBuffer took for this sample
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr), m_pBlock(NULL), m_blockLayout() {}

CMemAllocator::~CMemAllocator() {
  CAutoLock lock(&m_csLock);
  // Samples in use hold a reference on the allocator, so every sample is back by now.
  ReallyFree();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  CUnknown* pObject = new (std::nothrow) CMemAllocator(L"CMemAllocator", pUnk, phr);
  if (pObject == NULL && phr != NULL) *phr = E_OUTOFMEMORY;
  return pObject;
}

HRESULT CMemAllocator::AdjustProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual) {
  const SampleLayout layout = LayoutFor(request.cbBuffer, request.cbPrefix, request.cbAlign);
  const LONGLONG total = layout.stride * request.cBuffers + request.cbAlign;
  // Every sample size and offset is a LONG, and the whole block must be addressable.
  if (layout.stride > 0x7FFFFFFF || total > 0x7FFFFFFF ||
      static_cast<unsigned long long>(total) > SIZE_MAX) {
    return E_INVALIDARG;
  }
  *pActual = request;
  pActual->cbBuffer = static_cast<LONG>(layout.stride - layout.prefixOffset);
  return S_OK;
}

HRESULT CMemAllocator::Alloc() {
  if (m_pBlock != NULL) {
    if (m_blockLayout.cBuffers == m_lCount && m_blockLayout.cbBuffer == m_lSize &&
        m_blockLayout.cbAlign == m_lAlignment && m_blockLayout.cbPrefix == m_lPrefix) {
      return S_OK;  // the last commit's samples, every one of them free
    }
    ReallyFree();
  }
  const HRESULT hr = AllocBlock();
  if (FAILED(hr)) {
    ReallyFree();  // whatever was made before it failed
    return hr;
  }
  m_blockLayout = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
  return S_OK;
}

HRESULT CMemAllocator::AllocBlock() {
  const SampleLayout layout = LayoutFor(m_lSize, m_lPrefix, m_lAlignment);
  const size_t cbBlock = static_cast<size_t>(layout.stride * m_lCount + m_lAlignment);
  m_pBlock = static_cast<LPBYTE>(AllocateOwnLines(cbBlock));
  if (m_pBlock == NULL) return E_OUTOFMEMORY;
  const uintptr_t align = static_cast<uintptr_t>(m_lAlignment);
  LPBYTE pBase = m_pBlock + ((align - reinterpret_cast<uintptr_t>(m_pBlock) % align) % align);
  for (LONG i = 0; i < m_lCount; ++i) {
    LPBYTE pData = pBase + layout.stride * i + layout.prefixOffset;
    CMediaSample* pSample = new (std::nothrow) CMediaSample(L"CMemAllocator sample", this, NULL, pData, m_lSize);
    if (pSample == NULL) return E_OUTOFMEMORY;  // the caller frees what was made
    m_samples.push_back(pSample);  // capacity reserved by Commit
    m_free.push_back(pSample);
  }
  return S_OK;
}

void CMemAllocator::ReallyFree() {
  for (CMediaSample* pSample : m_samples) delete pSample;
  m_samples.clear();
  m_free.clear();
  FreeOwnLines(m_pBlock);
  m_pBlock = NULL;
}
