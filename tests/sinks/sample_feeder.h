// CSampleFeeder: a source filter without a thread for the sinks' tests. Its output pin offers
// one media type and asks for one buffer; the test's own thread delivers each sample, flush,
// segment and end-of-stream, so every step the sink sees is one the test chose.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "baseclasses/streams.h"

class CSampleFeeder;

class CSampleFeederPin : public CBaseOutputPin {
 public:
  CSampleFeederPin(CSampleFeeder* pFeeder, CCritSec* pLock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  // Going active starts a segment downstream, as a source starting its run does, unless the
  // feeder was told to leave it out.
  HRESULT Active() override;

 private:
  CSampleFeeder* const m_pFeeder;
};

// What one delivered sample carries.
struct FedSample {
  std::vector<BYTE> bytes;
  LONG cbUnfilled = -1;  // 0 or more: the actual length, with no bytes copied (bytes unused)
  BOOL bTimed = TRUE;
  REFERENCE_TIME rtStart = 0;
  REFERENCE_TIME rtStop = 0;
  BOOL bDiscontinuity = FALSE;
};

class CSampleFeeder : public CBaseFilter {
 public:
  // A feeder offering mt with buffers of cbBuffer bytes, with one reference for the caller.
  static HRESULT Create(const CMediaType& mt, LONG cbBuffer, CSampleFeeder** ppFeeder);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : NULL; }
  IPin* OutputPin() { return &m_Pin; }  // no reference added

  // Receive's answer for one sample (GetDeliveryBuffer's failure when it had none).
  HRESULT Send(const FedSample& sample);
  HRESULT SendEndOfStream() { return m_Pin.DeliverEndOfStream(); }
  // The seek a source makes: begin flush, end flush, new segment.
  HRESULT SendSeek();
  // Whether the next activations start with a new segment (they do unless told otherwise).
  void SetSegmentAtStart(BOOL bSend) { m_bSegmentAtStart = bSend; }

 private:
  friend class CSampleFeederPin;

  CSampleFeeder(const CMediaType& mt, LONG cbBuffer);

  CCritSec m_csFilter;
  const CMediaType m_mt;
  const LONG m_cbBuffer;
  BOOL m_bSegmentAtStart = TRUE;  // the test's thread only
  CSampleFeederPin m_Pin;
};
