// The recording sink's own allocator: the platform's memory allocator behind a face that can
// grant a buffer size other than the one asked for, remembers what was asked, and attaches a
// media type to the next buffer it hands out (a downstream-proposed format change).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <mutex>

#include "baseclasses/com_base.h"
#include "baseclasses/media_type.h"

class CRecordingAllocator : public CUnknown, public IMemAllocator {
 public:
  // A new allocator with one reference for the caller, over CLSID_MemoryAllocator.
  static HRESULT Create(CRecordingAllocator** ppAllocator);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemAllocator: forwarded to the inner allocator, with the grant applied to SetProperties
  // and the pending media type applied to GetBuffer.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                             ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                         REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  // The buffer size and count SetProperties grants from now on, whatever is asked; 0 keeps
  // the asked value.
  void SetGrant(LONG cbBuffer, LONG cBuffers);
  // From now on SetProperties reports the buffer size it grants, but the samples it hands out
  // hold only cbSamples bytes (their GetSize); 0 makes them as large as reported again.
  void ShrinkSamples(LONG cbSamples);
  // What the last SetProperties asked for; FALSE when it was never called.
  BOOL LastRequest(ALLOCATOR_PROPERTIES* pRequest) const;
  // The next buffer GetBuffer hands out carries a copy of mt (IMediaSample::SetMediaType).
  HRESULT AttachToNextBuffer(const AM_MEDIA_TYPE& mt);
  BOOL HasPendingType() const;

 private:
  explicit CRecordingAllocator(IMemAllocator* pInner);

  const CComRef<IMemAllocator> m_pInner;  // set at creation, never changed

  mutable std::mutex m_mxState;  // guards the members below; a leaf lock
  LONG m_cbGrantBuffer = 0;      // 0: as asked
  LONG m_cGrantBuffers = 0;      // 0: as asked
  LONG m_cbSamples = 0;          // 0: samples as large as the properties say
  BOOL m_bHaveRequest = FALSE;
  ALLOCATOR_PROPERTIES m_LastRequest = {};
  std::unique_ptr<CMediaType> m_pPendingType;  // for the next GetBuffer; NULL when none
};
