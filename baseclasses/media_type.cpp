/*
 * Manages media types, whose format block lives in COM task memory and whose pUnk carries a
 * reference. The free functions work on the plain structure: CopyMediaType makes a deep copy,
 * FreeMediaType drops what a structure owns, and CreateMediaType and DeleteMediaType do the same
 * for one that is itself in task memory. CMediaType wraps these with a destructor; its copying
 * constructors and assignments go through Set. Because blocks are freed with CoTaskMemFree, a
 * pbFormat put in by hand must come from CoTaskMemAlloc.
 */
#include "baseclasses/media_type.h"

#include <string.h>

namespace {

// What an empty type owns: nothing.
void ClearOwned(AM_MEDIA_TYPE& mt) {
  mt.cbFormat = 0;
  mt.pbFormat = NULL;
  mt.pUnk = NULL;
}

}  // namespace

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat != NULL) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = NULL;
  }
  if (mt.pUnk != NULL) {
    IUnknown* pUnk = mt.pUnk;
    // The field is cleared before Release, so code that runs during the release does not find a
    // pointer whose reference is being given up.
    mt.pUnk = NULL;
    pUnk->Release();
  }
}

// Frees the structure as well as its contents, so it is only for structures from CoTaskMemAlloc,
// such as those of CreateMediaType. One on the stack or inside an object takes FreeMediaType.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == NULL) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

// The target is overwritten without being freed, so whatever it owned before must have been
// released by the caller. Set does this by copying into a fresh local structure.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (pmtTarget == NULL || pmtSource == NULL) return E_POINTER;
  if (pmtTarget == pmtSource) return S_OK;
  *pmtTarget = *pmtSource;
  if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != NULL) {
    pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (pmtTarget->pbFormat == NULL) {
      // The structure assignment has already copied the source's pUnk without a reference.
      // Clearing it here keeps a later FreeMediaType from releasing a reference that was never
      // taken.
      ClearOwned(*pmtTarget);
      return E_OUTOFMEMORY;
    }
    memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
  } else {
    // A length without a block (or a block without a length) copies as no format block, so
    // that nobody reads cbFormat bytes from nowhere.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = NULL;
  }
  if (pmtTarget->pUnk != NULL) pmtTarget->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (pSrc == NULL) return NULL;
  AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == NULL) return NULL;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return NULL;
  }
  return pmt;
}

// AM_MEDIA_TYPE() zeroes the fields first. InitMediaType begins by freeing what they point to, so
// it must not run on uninitialised memory; the other constructors depend on this too.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* ptype) : AM_MEDIA_TYPE() {
  InitMediaType();
  majortype = *ptype;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
  InitMediaType();
  const HRESULT hr = Set(rt);
  if (FAILED(hr) && phr != NULL) *phr = hr;
}

// *phr is written only on failure, so the caller must set it to a success code beforehand. After a
// failure the object is an empty type.
CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
  InitMediaType();
  const HRESULT hr = Set(rt);
  if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

// A failed copy cannot be reported here and leaves an empty type, for which IsValid is FALSE.
// Callers that need the result use Set.
CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

// Compares the three GUIDs and the format block byte for byte. Sample size, the fixed-size and
// compression flags and pUnk do not take part, so types that differ only there are equal.
bool CMediaType::operator==(const CMediaType& rt) const {
  return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
         IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
         (cbFormat == 0 || memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

bool CMediaType::operator!=(const CMediaType& rt) const { return !(*this == rt); }

// The cast selects the AM_MEDIA_TYPE overload; without it this method would call itself.
HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  if (&rt == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
  // Copy first, free after: rt may be owned by something this type references.
  AM_MEDIA_TYPE copy;
  // The local copy is a plain structure with no destructor, so assigning it to this object hands
  // over the block and the pUnk reference without another AddRef.
  const HRESULT hr = CopyMediaType(&copy, &rt);
  FreeMediaType(*this);
  if (FAILED(hr)) {
    InitMediaType();
    return hr;
  }
  *static_cast<AM_MEDIA_TYPE*>(this) = copy;
  return S_OK;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

void CMediaType::SetType(const GUID* ptype) { majortype = *ptype; }

void CMediaType::SetSubtype(const GUID* ptype) { subtype = *ptype; }

void CMediaType::SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG sz) {
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

// lSampleSize keeps its old value, but GetSampleSize reports 0 while bFixedSizeSamples is FALSE.
void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

void CMediaType::SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

BOOL CMediaType::SetFormat(BYTE* pFormat, ULONG cb) {
  if (cb > 0 && pFormat == NULL) return FALSE;
  if (cb == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  BYTE* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (pBlock == NULL) return FALSE;
  // The new block is filled before the old one is freed, so pFormat may point into the current
  // format, and a failed allocation leaves the type unchanged.
  memcpy(pBlock, pFormat, cb);
  CoTaskMemFree(pbFormat);
  pbFormat = pBlock;
  cbFormat = cb;
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG cb) { return ResizeFormatBuffer(cb, FALSE); }

BYTE* CMediaType::ReallocFormatBuffer(ULONG cb) { return ResizeFormatBuffer(cb, TRUE); }

// Returns NULL for a size of 0 or a failed allocation and leaves the old block in place in both
// cases. A block that already has the size is returned as it is, contents included, even for
// AllocFormatBuffer.
BYTE* CMediaType::ResizeFormatBuffer(ULONG cb, BOOL bKeepContents) {
  if (cb == 0) return NULL;
  if (cbFormat == cb && pbFormat != NULL) return pbFormat;
  BYTE* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (pBlock == NULL) return NULL;
  // Copies the smaller of the two sizes. Growing from 40 to 88 bytes keeps the first 40 and leaves
  // the other 48 uninitialised for the caller to fill.
  if (bKeepContents && pbFormat != NULL) memcpy(pBlock, pbFormat, cb < cbFormat ? cb : cbFormat);
  CoTaskMemFree(pbFormat);
  pbFormat = pBlock;
  cbFormat = cb;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  cbFormat = 0;
  pbFormat = NULL;
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  // An empty type is therefore not all zeros: it has fixed-size samples of 1 byte, and
  // GetSampleSize returns 1.
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

// GUID_NULL in pPartial matches anything. A partial type with only a major type set accepts every
// subtype and format of it; once formattype is set, the format blocks must be identical as well.
BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
  if (!IsEqualGUID(pPartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, pPartial->majortype)) {
    return FALSE;
  }
  if (!IsEqualGUID(pPartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, pPartial->subtype)) {
    return FALSE;
  }
  if (!IsEqualGUID(pPartial->formattype, GUID_NULL)) {
    if (!IsEqualGUID(formattype, pPartial->formattype)) return FALSE;
    if (cbFormat != pPartial->cbFormat) return FALSE;
    if (cbFormat != 0 && memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
  // A subtype of GUID_NULL still names a type to try: only the major and format types count.
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}
