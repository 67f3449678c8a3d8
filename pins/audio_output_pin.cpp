// CAuidoOutputPin: media type and buffer negotiation, the restart from a position, the delivery of
// one chunk and the audio worker's steps.
#include "pins/audio_output_pin.h"

#include <string.h>

#include <algorithm>


namespace {

// Audio the worker asks the host for at a time.
const int kChunkMs = 200;

}  // namespace

// The worker's part of the protocol for one audio stream: a chunk fetched at the position in
// whole milliseconds, delivered in one sample (or in buffer-sized pieces with abutting times),
// and the position moved on by the chunk's whole milliseconds.
class CAuidoOutputPin::CChunkSteps : public CWorkerSteps {
 public:
  explicit CChunkSteps(CAuidoOutputPin* pPin) : m_pPin(pPin) {}

  // The seek count and the positions are read together, so a chunk fetched under a count is at
  // that seek's position and stamped against that seek's segment start.
  HRESULT Fetch() override {
    m_pPin->ReadFetchPosition(&m_nFetchSeek, &m_nFetchMs, &m_rtFetchSegment);
    if (m_pPin->m_pSource == NULL) return VT_E_NOT_READY;
    return m_pPin->m_pSource->GetAudio(m_pPin->m_nStream, &m_pPin->m_wfx, m_nFetchMs, kChunkMs,
                                       &m_chunk);
  }

  LONGLONG FetchPosition() const override { return m_nFetchMs; }

  // A success that handed back no chunk, or a chunk whose bytes cannot be read, is a failed
  // fetch: nothing is dereferenced and the position stays.
  BOOL HasUsableFetch() override {
    if (!m_chunk) return FALSE;
    m_cbData = m_chunk->GetDataSize();
    m_pData = m_chunk->GetData();
    return m_cbData >= 0 && (m_cbData == 0 || m_pData != NULL);
  }

  BOOL HoldsFetched() const override { return m_chunk ? TRUE : FALSE; }

  HRESULT DeliverFetched() override {
    const REFERENCE_TIME rtChunkStart = VtMsToRefTime(m_nFetchMs) - m_rtFetchSegment;
    const long cbPiece = PieceSize();
    long cbSent = 0;
    HRESULT hr = S_OK;
    do {
      const long cb = std::min(cbPiece, static_cast<long>(m_cbData) - cbSent);
      hr = m_pPin->DeliverAudio(m_pData + cbSent, cb,
                                rtChunkStart + VtMsToRefTime(m_pPin->DurationMs(cbSent)),
                                rtChunkStart + VtMsToRefTime(m_pPin->DurationMs(cbSent + cb)),
                                m_nFetchSeek);
      if (hr != S_OK) break;
      cbSent += cb;
    } while (cbSent < m_cbData);
    // A chunk cut short keeps what went out: the next fetch starts right behind it.
    if (hr != S_OK && cbSent > 0) MoveFrom(m_nFetchMs, m_pPin->DurationMs(cbSent));
    return hr;
  }

  // A chunk too short for one whole millisecond still moves the position on by one.
  void Advance() override {
    const int nDurationMs = m_pPin->DurationMs(m_cbData);
    MoveFrom(m_nFetchMs, nDurationMs != 0 ? nDurationMs : 1);
  }

  void ReleaseFetched() override {
    m_chunk.Reset();
    m_pData = NULL;
    m_cbData = 0;
  }

 private:
  // Bytes one sample can carry: the granted buffer, or the whole chunk before any was granted
  // (DeliverAudio then refuses what does not fit).
  long PieceSize() const {
    const long cbBuffer = m_pPin->GrantedBufferSize();
    return cbBuffer > 0 ? cbBuffer : static_cast<long>(m_cbData);
  }

  // The position moves on from where this chunk was fetched, unless a seek has moved it since.
  void MoveFrom(int nFromMs, int nByMs) {
    m_pPin->AdvancePositionFrom(m_nFetchSeek, nFromMs, nByMs);
  }

  CAuidoOutputPin* const m_pPin;
  CHostRef<ISourceAudio> m_chunk;
  const BYTE* m_pData = NULL;
  int m_cbData = 0;
  // Where the chunk was fetched: the seek count, the position and the segment start then.
  LONG m_nFetchSeek = 0;
  int m_nFetchMs = 0;
  REFERENCE_TIME m_rtFetchSegment = 0;
};

CAuidoOutputPin::CAuidoOutputPin(const PinArgs& args, HRESULT* phr)
    : CTessorOutputPin(args, phr, L"Audio"), m_wfx(args.wfx) {
  // The offered format block is these 18 bytes: announcing more would send readers past its end.
  m_wfx.cbSize = 0;
}

CAuidoOutputPin::~CAuidoOutputPin() {}

int CAuidoOutputPin::DurationMs(long cbData) const {
  if (!HasByteRate() || cbData <= 0) return 0;
  // 64-bit: the 32-bit product of the byte count and 1000 overflows beyond 4 MB.
  return static_cast<int>(static_cast<ULONGLONG>(cbData) * 1000 / m_wfx.nAvgBytesPerSec);
}

HRESULT CAuidoOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  if (!HasByteRate()) return VFW_E_TYPE_NOT_ACCEPTED;

  pmt->InitMediaType();
  BYTE* pFormat = pmt->AllocFormatBuffer(sizeof(m_wfx));
  if (pFormat == NULL) return E_OUTOFMEMORY;
  memcpy(pFormat, &m_wfx, sizeof(m_wfx));
  pmt->SetType(&MEDIATYPE_Audio);
  pmt->SetSubtype(&MEDIASUBTYPE_PCM);
  pmt->SetFormatType(&FORMAT_WaveFormatEx);
  return S_OK;
}

HRESULT CAuidoOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  if (!HasByteRate()) return VFW_E_TYPE_NOT_ACCEPTED;
  return IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ? S_OK : E_INVALIDARG;
}

HRESULT CAuidoOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (pAlloc == NULL || pProp == NULL) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!HasByteRate()) return VFW_E_TYPE_NOT_ACCEPTED;

  return RequestOneBuffer(pAlloc, pProp, static_cast<LONG>(m_wfx.nAvgBytesPerSec));
}

// Inside the seek broadcast, while the worker is held at its run gate, delivering into a flushing
// downstream, or inside a fetch whose chunk is then late.
HRESULT CAuidoOutputPin::SetStartPosition(REFERENCE_TIME rtStart) {
  StartSegmentAt(rtStart);
  WaitForIterationWhilePaused();
  return S_OK;
}

namespace {

// A chunk's bytes copied into the sample whole, or refused when the buffer is too small.
class CChunkFill final : public CSampleFill {
 public:
  CChunkFill(const BYTE* pData, long cbData) : m_pData(pData), m_cbData(cbData) {}
  HRESULT Fill(IMediaSample* /*pSample*/, BYTE* pBuffer, long cbBuffer, long* pcbData) override {
    if (m_cbData > cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    if (m_cbData > 0) memcpy(pBuffer, m_pData, m_cbData);
    *pcbData = m_cbData;
    return S_OK;
  }

 private:
  const BYTE* const m_pData;
  const long m_cbData;
};

}  // namespace

HRESULT CAuidoOutputPin::DeliverAudio(const BYTE* pData, long cbData, REFERENCE_TIME rtStart,
                                      REFERENCE_TIME rtStop, LONG nFetchSeek) {
  CChunkFill fill(pData, cbData);
  return DeliverSample(rtStart, rtStop, nFetchSeek, fill);
}

DWORD CAuidoOutputPin::ThreadProc() {
  // Only a pin built for Export steps and takes the thread settings; background mode is left on
  // the way out in every mode (a thread that never entered it is not affected).
  const BOOL bExport = StepsAtGate();
  const WorkerShape shape = {
      FALSE,    // bStartOnly
      bExport,  // bStepping
      bExport,  // bRecordsThread
      bExport,  // bAppliesThreadMode
      TRUE,     // bEndsBackgroundMode
      TRUE,     // bAppliesTimeLimit
      TRUE,     // bRaisesGraphEvents
  };
  CChunkSteps steps(this);
  return RunWorker(shape, steps);
}
