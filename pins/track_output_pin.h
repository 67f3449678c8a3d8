// CVantrelOutputPin: the track-mode pin. The filter builds two per track item that is not
// excluded; each offers one fixed YV12 type, connects like any video output pin and can be made
// active, but carries no data: its worker signals its start and ends, and nothing is ever fetched
// or delivered, end-of-stream included. A Track graph goes no further than Paused.
//
// Threads: see CTessorOutputPin. Nothing here is shared with a worker.
#pragma once

#include "pins/tessor_output_pin.h"

// The class name is the one the host contract and the roster know the track-mode pin by.
class CVantrelOutputPin : public CTessorOutputPin {
 public:
  // args.pTrackItem (no reference taken; never called) and args.nTrackFlag (1 for the first pin
  // of the item, 0 for the second): neither changes what the pin does.
  CVantrelOutputPin(const PinArgs& args, HRESULT* phr);

  ITrackItem* TrackItem() const { return m_pTrackItem; }
  int TrackFlag() const { return m_nTrackFlag; }

  // One type: YV12 640 x 480 in a VIDEOINFOHEADER whose AvgTimePerFrame is 25 (100 ns units).
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  // YV12 video of any size; E_INVALIDARG otherwise.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // One buffer of a 32-bit frame of the offered size; E_FAIL when less is granted.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // Any type downstream wants to change to: the pin never writes a frame.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;

  DWORD ThreadProc() override;

 protected:
  // The worker never fetches: a seek has nothing to wait for.
  BOOL FetchMayFollowSeek() const override { return FALSE; }

 private:
  ITrackItem* const m_pTrackItem;
  const int m_nTrackFlag;
};
