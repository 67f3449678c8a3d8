// CAuidoOutputPin: one audio stream of the host timeline as uncompressed audio in the stream's own
// format. The worker asks the host for 200 ms at a time from a position in whole milliseconds
// and delivers each chunk as one sample (several when it is larger than the sample buffer);
// the position then advances by the chunk's whole milliseconds. While the filter has never built
// a video pin, delivered audio also moves the filter's current position.
//
// Threads: see CTessorOutputPin. m_wfx is written by the constructor only.
#pragma once

#include <limits>

#include "pins/tessor_output_pin.h"

// The class name, spelled as the host contract and the roster know it, is the audio output pin.
class CAuidoOutputPin : public CTessorOutputPin {
 public:
  // args.wfx: the stream's format (its 18 bytes). The extra bytes that its cbSize announces are
  // not carried, so cbSize is kept 0. Without a byte rate the pin has no usable format and
  // refuses every connection.
  CAuidoOutputPin(const PinArgs& args, HRESULT* phr);
  ~CAuidoOutputPin() override;

  // One type: the stream's format as PCM. A format with no average byte rate cannot be timed,
  // and one whose second of audio does not fit a buffer size (a LONG) cannot be buffered, so
  // neither is offered nor accepted (VFW_E_TYPE_NOT_ACCEPTED) and no buffer is asked for.
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  // Any audio type (the pin still delivers the stream's own format); E_INVALIDARG otherwise.
  // The agreed type is stored (the kit's SetMediaType), but the pin fetches and delivers the
  // stream's format whatever it says.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // One buffer of one second (nAvgBytesPerSec bytes); E_FAIL when less is granted.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

  // The next fetch starts at rtStart / 10000 ms and sample times count from rtStart.
  HRESULT SetStartPosition(REFERENCE_TIME rtStart) override;

  // Fills, stamps and delivers one sample with cbData bytes of a chunk fetched under the seek
  // count nFetchSeek (the base pin's delivery sequence). A sample buffer too small for them is
  // refused (VFW_E_BUFFER_OVERFLOW) rather than cut. Worker thread.
  HRESULT DeliverAudio(const BYTE* pData, long cbData, REFERENCE_TIME rtStart,
                       REFERENCE_TIME rtStop, LONG nFetchSeek);

  DWORD ThreadProc() override;

  const WAVEFORMATEX& Format() const { return m_wfx; }

 protected:
  BOOL IsAudio() const override { return TRUE; }

 private:
  class CChunkSteps;

  // Whole milliseconds that cbData bytes last in m_wfx; 0 without a byte rate.
  int DurationMs(long cbData) const;
  // A byte rate that times chunks and whose one-second buffer request is a positive LONG.
  BOOL HasByteRate() const {
    return m_wfx.nAvgBytesPerSec != 0 &&
           m_wfx.nAvgBytesPerSec <= static_cast<DWORD>(std::numeric_limits<LONG>::max());
  }

  WAVEFORMATEX m_wfx;
};
