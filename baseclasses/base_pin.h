// CBasePin: the IPin and IQualityControl faces every kit pin builds on: connection with media type
// agreement, the connection's media type, pin information, the media type enumerator and the
// segment values.
//
// Connecting (Connect, on the pin that starts the connection):
//   1. a fully specified media type is tried directly (AttemptConnection below);
//   2. otherwise the receiving pin's enumerated types are tried first, then this pin's own
//      (GetMediaType 0, 1, ...), each filtered through the partial type when one is given;
//   3. AttemptConnection: CheckConnect, CheckMediaType, SetMediaType, the peer's
//      ReceiveConnection, CompleteConnect. Any failure undoes the attempt with BreakConnect and
//      the peer's Disconnect (when it had accepted), and the next type is tried.
// A type tried directly returns that attempt's result. Otherwise the first failure that says more
// than "this type is refused" (E_FAIL, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED) is returned, else
// VFW_E_NO_ACCEPTABLE_TYPES.
//
// Locks. Connection operations (Connect, ReceiveConnection, Disconnect, ConnectionMediaType,
// NewSegment) take the pin lock m_pLock, the filter's, and so does the media type enumerator
// around GetMediaType. QueryAccept, QueryDirection, QueryId and QueryPinInfo take none:
// downstream filters call them from their streaming threads, which must not wait on an
// application thread holding the filter lock. The connection (m_Connected, m_mt) changes only
// while the filter is stopped, so a worker that runs between Active and Inactive may read it
// without the lock.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <atomic>

#include "baseclasses/com_base.h"
#include "baseclasses/media_type.h"
#include "baseclasses/sync.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // pFilter owns the pin; pLock (usually the filter's) must outlive it. pName is copied; phr is
  // set to E_OUTOFMEMORY when the copy cannot be made, and is otherwise left alone.
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  // A pin lives inside its filter: its references count on the filter, and the filter deletes it.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;  // IPin, IQualityControl
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin
  // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED while the filter is active, else the agreement
  // described above.
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  // The peer's side of Connect: CheckConnect, CheckMediaType (VFW_E_TYPE_NOT_ACCEPTED when it does
  // not answer S_OK), SetMediaType, CompleteConnect; a failure leaves the pin unconnected.
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  // Only this side: BreakConnect, then the peer reference goes. S_FALSE when not connected,
  // VFW_E_NOT_STOPPED while the filter is active.
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;  // VFW_E_NOT_CONNECTED, *pPin NULL
  // A copy of m_mt; VFW_E_NOT_CONNECTED with *pmt initialised to an empty type.
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;  // the filter AddRef'd
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;  // Id(), in task memory
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;  // S_OK when CheckMediaType does
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;  // CEnumMediaTypes
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;  // E_NOTIMPL
  STDMETHODIMP EndOfStream() override;  // S_OK; BeginFlush and EndFlush stay for subclasses
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;  // E_NOTIMPL
  // Kept without a reference: whoever sets a sink clears it before the sink goes away.
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  // The subclass's table, in this order after the destructor.
  virtual LONG GetMediaTypeVersion();
  // State changes of the filter, for connected pins, under the filter lock. S_OK here.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);
  // S_OK accepts the type; anything else refuses it. No lock held (see the top of the file).
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);  // stores m_mt
  // Connection steps, under the pin lock. CheckConnect here refuses a peer of the same direction
  // (VFW_E_INVALID_DIRECTION). BreakConnect undoes CheckConnect and CompleteConnect and must
  // cope with either not having run.
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The types this pin offers: S_OK for 0 <= iPosition < count, VFW_S_NO_MORE_ITEMS past the
  // end, E_INVALIDARG below 0. E_UNEXPECTED here (a pin that offers nothing). Under the pin lock.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

  // Tells media type enumerators that the offered types changed.
  void IncrementTypeVersion();

  BOOL IsConnected() const { return m_Connected != NULL; }
  IPin* GetConnected() { return m_Connected; }  // no reference added
  BOOL IsStopped();  // the owning filter is stopped
  LPCWSTR Name() const { return m_pName; }
  // The pin's id (QueryId, the base filter's FindPin): its name unless the filter gave it another,
  // which it does when several pins share a name, so that each can still be found.
  LPCWSTR Id() const { return m_pId ? m_pId : m_pName; }
  // Before the filter publishes the pin (the id is read without a lock afterwards): copies pId;
  // E_OUTOFMEMORY and the old id kept when the copy cannot be made.
  HRESULT SetId(LPCWSTR pId);
  PIN_DIRECTION Direction() const { return m_dir; }

 protected:
  WCHAR* m_pName;                    // new[]'d copy; constant after construction
  WCHAR* m_pId;                      // new[]'d copy or NULL (the name); constant once published
  IPin* m_Connected;                 // under m_pLock, changed only while stopped; one reference
  PIN_DIRECTION m_dir;               // constant
  CCritSec* m_pLock;                 // the pin lock; not owned
  CBaseFilter* m_pFilter;            // the owner; constant
  IQualityControl* m_pQSink;         // under m_pLock; weak
  CMediaType m_mt;                   // under m_pLock, changed only while stopped
  REFERENCE_TIME m_tStart;           // under m_pLock: the last NewSegment
  REFERENCE_TIME m_tStop;
  double m_dRate;
  std::atomic<LONG> m_TypeVersion;   // any thread

 private:
  friend class CEnumMediaTypes;  // takes m_pLock around GetMediaType

  HRESULT AgreeMediaTypeLocked(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypesLocked(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT AttemptConnectionLocked(IPin* pReceivePin, const CMediaType* pmt);
  // CheckConnect and CheckMediaType of one attempt; a refusal undoes it. A success code other
  // than S_OK from CheckMediaType, E_FAIL and E_INVALIDARG all mean VFW_E_TYPE_NOT_ACCEPTED.
  HRESULT CheckPeerAndTypeLocked(IPin* pPeer, const CMediaType* pmt);
  // The peer reference and the media type of an accepted attempt.
  HRESULT TakeConnectionLocked(IPin* pPeer, const CMediaType* pmt);
  // Drops the peer and whatever CheckConnect/CompleteConnect took.
  void UndoConnectionLocked();
};
