// Media types: CMediaType owns an AM_MEDIA_TYPE's format block (task memory) and its pUnk
// reference; the free functions do the same for plain AM_MEDIA_TYPE structures that cross
// interfaces (IEnumMediaTypes::Next, IMediaSample::GetMediaType, ConnectionMediaType).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();  // an empty, invalid type (majortype GUID_NULL), no format block
  explicit CMediaType(const GUID* majortype);
  // The copies report a failure to allocate the format block through phr (E_OUTOFMEMORY) and
  // leave this type empty.
  CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = NULL);  // NOLINT: converts like a copy
  CMediaType(const CMediaType& rt, HRESULT* phr = NULL);
  ~CMediaType();

  // A failed copy leaves this type empty; use Set to see the failure.
  CMediaType& operator=(const CMediaType& rt);
  CMediaType& operator=(const AM_MEDIA_TYPE& rt);

  // Same major type, subtype and format type, and format blocks of the same length and bytes.
  bool operator==(const CMediaType& rt) const;
  bool operator!=(const CMediaType& rt) const;

  // Deep copy: S_OK, or E_OUTOFMEMORY with this type left empty (never half copied).
  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);

  BOOL IsValid() const;  // majortype != GUID_NULL

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype);
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype);
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* pformattype);

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;  // 0 for variable-size samples
  void SetSampleSize(ULONG sz);  // 0 means variable size
  void SetVariableSize();
  void SetTemporalCompression(BOOL bCompressed);

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }

  // Copies cb bytes from pFormat into a format block of exactly that size; FALSE (type
  // unchanged) when it cannot be allocated or pFormat is NULL with cb > 0.
  BOOL SetFormat(BYTE* pFormat, ULONG cb);
  // A format block of cb bytes, reusing the current one when it has that size; its contents are
  // not initialised. NULL (type unchanged) when it cannot be allocated.
  BYTE* AllocFormatBuffer(ULONG cb);
  // Resizes the format block keeping its leading bytes; NULL (type unchanged) on failure.
  BYTE* ReallocFormatBuffer(ULONG cb);
  void ResetFormatBuffer();  // frees the format block; formattype is kept
  // Frees what the type owns, then zero everything, bFixedSizeSamples TRUE, lSampleSize 1.
  void InitMediaType();

  // TRUE when every part of pPartial that is specified (not GUID_NULL) equals this type's; a
  // specified format type brings its block along (same length, same bytes).
  BOOL MatchesPartial(const CMediaType* pPartial) const;
  // TRUE when the major type or the format type is GUID_NULL (a format type of FORMAT_None
  // counts as specified; so does any subtype).
  BOOL IsPartiallySpecified() const;

 private:
  BYTE* ResizeFormatBuffer(ULONG cb, BOOL bKeepContents);
};

// Frees the format block (CoTaskMemFree) and releases pUnk; the structure itself stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then the structure itself (CoTaskMemFree); NULL is allowed.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A copy in task memory, as IEnumMediaTypes::Next hands out; NULL when out of memory (or
// pSrc is NULL).
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Deep copy into a structure that owns nothing yet. E_POINTER for a NULL argument;
// E_OUTOFMEMORY leaves *pmtTarget empty (no format block, no pUnk).
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
