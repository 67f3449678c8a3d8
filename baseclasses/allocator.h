// The memory allocator and its media samples.
//
// Lock order: an allocator's m_csLock is a leaf; nothing else is taken while it is held, and the
// allocator's own reference is released only after it has been dropped.
//
// Lifetime: the allocator owns its samples. A sample handed out by GetBuffer holds one reference
// on the allocator until it comes back (its count falls to 0), so the allocator outlives every
// sample in use. Once every sample is back, Decommit gives the memory to the subclass's Free;
// CMemAllocator keeps it for the next Commit, as the platform's memory allocator does.
//
// Placement: a sample, its allocator and their memory are written with every sample by the one
// stream that uses them; each lies on cache lines of its own (own_lines.h), so that the streams
// of a filter, each on its own core, do not slow one another down.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <atomic>
#include <vector>

#include "baseclasses/com_base.h"
#include "baseclasses/own_lines.h"
#include "baseclasses/sync.h"

class CBaseAllocator;

// A media sample over a buffer it does not own. Its properties belong to whoever holds it (one
// holder at a time); when the last reference goes it is reset and returned to its allocator.
class alignas(kOwnLinesBytes) CMediaSample : public IMediaSample2 {
 public:
  CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = NULL,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  // IUnknown: IMediaSample, IMediaSample2. Release at 0 hands the sample back to the allocator.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMediaSample
  STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  // S_OK with both times; VFW_S_NO_STOP_TIME with a start only (stop = start + 1);
  // VFW_E_SAMPLE_TIME_NOT_SET without times.
  STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  // NULL start clears both times; NULL end sets the start only.
  STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW (length unchanged) when negative or beyond GetSize().
  STDMETHODIMP SetActualDataLength(LONG lLen) override;
  // A copy of the attached type for the caller to free with DeleteMediaType; S_FALSE and NULL
  // when none is attached (the format did not change).
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  // Attaches a copy (a dynamic format change for the receiver); NULL detaches. E_OUTOFMEMORY
  // keeps the previous type.
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // IMediaSample2: the properties as one record; cbProperties may cover a leading part of it.
  STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
  STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

  // Points the sample at another buffer (for allocators over foreign memory).
  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

 protected:
  friend class CBaseAllocator;

  // Back to the state of a fresh buffer: no times, flags or media type, full length. Returns
  // the media type that was attached, for the caller to delete outside its lock.
  AM_MEDIA_TYPE* ResetForReuse();

  LPCTSTR m_pName;
  CBaseAllocator* const m_pAllocator;  // owns this sample
  std::atomic<LONG> m_cRef;
  // The properties below belong to the current holder; the allocator touches them only while
  // the sample is free (count 0), under its lock.
  DWORD m_dwFlags;           // AM_SAMPLE_* bits
  DWORD m_dwTypeSpecificFlags;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  DWORD m_dwStreamId;
  REFERENCE_TIME m_Start;
  REFERENCE_TIME m_End;
  LONGLONG m_MediaStart;
  LONGLONG m_MediaEnd;
  BOOL m_bMediaTimeValid;
  AM_MEDIA_TYPE* m_pMediaType;  // attached type (task memory, owned) or NULL

  BOOL m_bHandedOut;  // guarded by the allocator's m_csLock: between GetBuffer and its return
};

// The state machine of an allocator: properties, commit and decommit, the free list and the
// callers waiting for a sample. A subclass provides the memory (Alloc/Free).
class alignas(kOwnLinesBytes) CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;  // IMemAllocator

  // IMemAllocator
  // Checks and stores the request; pActual gets what Commit will provide. VFW_E_ALREADY_COMMITTED
  // while committed, VFW_E_BUFFERS_OUTSTANDING while a sample is out, VFW_E_BADALIGN for an
  // alignment that is not a power of two, E_INVALIDARG for negative counts or sizes and for a
  // total that does not fit in memory.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // Allocates the samples (VFW_E_SIZENOTSET without properties); a decommit still waiting for
  // samples is cancelled instead.
  STDMETHODIMP Commit() override;
  // Wakes every blocked GetBuffer (VFW_E_NOT_COMMITTED) and calls Free once every sample is
  // back.
  STDMETHODIMP Decommit() override;
  // Blocks until a sample is free unless dwFlags has AM_GBF_NOWAIT (then VFW_E_TIMEOUT).
  // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting. The times are not used.
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                         REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
  // Called by a sample whose count fell to 0. E_INVALIDARG for a sample that is not one of this
  // allocator's samples in use.
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

 protected:
  // Provides m_lCount samples of m_lSize bytes (m_lPrefix before each) in m_samples and m_free;
  // called under m_csLock with every sample back. Samples that an earlier commit left (see Free)
  // may be taken up again when they fit. On failure the subclass has released what it made.
  virtual HRESULT Alloc() = 0;
  // The end of a commit, called under m_csLock with every sample back: the subclass deletes the
  // samples and the memory, or keeps them for the next Alloc and frees them in its destructor.
  virtual void Free() = 0;

  // The granted properties for a request; the base grants it as asked.
  virtual HRESULT AdjustProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual);

  BOOL AllSamplesBackLocked() const { return m_free.size() == m_samples.size(); }

  CCritSec m_csLock;  // guards every member below
  using SampleList = std::vector<CMediaSample*, COwnLinesAllocator<CMediaSample*>>;
  SampleList m_samples;  // every sample allocated (owned)
  SampleList m_free;     // the ones not handed out
  LONG m_lCount;
  LONG m_lSize;
  LONG m_lAlignment;
  LONG m_lPrefix;
  BOOL m_bPropertiesSet;
  BOOL m_bCommitted;
  BOOL m_bDecommitInProgress;  // decommitted with samples out: Free when the last comes back
  // Counts Decommit calls, so that a GetBuffer waiter learns it was decommitted even when a
  // Commit follows before it runs again.
  LONG m_cDecommits;
  LONG m_cWaiters;  // GetBuffer callers asleep on m_cvSampleFreed (or woken, not yet back)
  // Sleeps on m_csLock. Woken for one waiter when a sample comes back, for all by Decommit.
  CCondition m_cvSampleFreed;
};

// An allocator over one block of ordinary memory for all its samples. The block outlives a
// decommit, as the platform's memory allocator's does: a graph that stops and runs again (a
// rewind, a second pass, a seek while stopped) takes up the same buffers instead of mapping and
// faulting in megabytes of fresh memory before its first sample. Properties that lay the block
// out otherwise replace it at the next Commit; the allocator's end frees it.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  // The factory-template creation function for CLSID_MemoryAllocator.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  // Rounds each sample's buffer (after its prefix) up to the alignment; the granted cbBuffer
  // may be larger than asked.
  HRESULT AdjustProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT Alloc() override;
  void Free() override {}  // the block is kept for the next commit
  // Deletes every sample and the block; under m_csLock with every sample back.
  void ReallyFree();
  // Alloc's part that makes a block and its samples for the current properties.
  HRESULT AllocBlock();

  LPBYTE m_pBlock;  // the memory of every sample (AllocateOwnLines), or NULL; under m_csLock
  // The properties the block was laid out for; under m_csLock.
  ALLOCATOR_PROPERTIES m_blockLayout;
};
