#include "bench/counting_sink.h"

#include <new>

namespace {

// {3e9d2b71-64c8-4f0a-b5d2-8a17c0e4f659}: never registered; it only answers GetClassID.
const CLSID kClsidCountingSink = {
    0x3e9d2b71, 0x64c8, 0x4f0a, {0xb5, 0xd2, 0x8a, 0x17, 0xc0, 0xe4, 0xf6, 0x59}};

}  // namespace

HRESULT CCountingSink::Create(CCountingSink** ppSink) { return CreateSink(ppSink); }

CCountingSink::CCountingSink(HRESULT* phr)
    : CRendererSink(TEXT("counting sink"), kClsidCountingSink, phr),
      m_nSamples(0),
      m_cbBytes(0),
      m_nGaps(0),
      m_nEndOfStreams(0),
      m_rtEnd(0),
      m_bHaveTime(FALSE) {}

HRESULT CCountingSink::CheckInputType(const CMediaType* pmt) {
  if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
      *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

SinkTally CCountingSink::Tally() const {
  SinkTally tally;
  tally.nSamples = m_nSamples.load();
  tally.cbBytes = m_cbBytes.load();
  tally.nGaps = m_nGaps.load();
  tally.nEndOfStreams = m_nEndOfStreams.load();
  tally.rtEnd = m_rtEnd.load();
  return tally;
}

void CCountingSink::ResetTally() {
  m_nSamples.store(0);
  m_cbBytes.store(0);
  m_nGaps.store(0);
  m_nEndOfStreams.store(0);
  m_rtEnd.store(0);
  m_bHaveTime.store(FALSE);
}

HRESULT CCountingSink::RenderSample(IMediaSample* pSample) {
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  const BOOL bTimed = pSample->GetTime(&rtStart, &rtStop) == S_OK;
  if (!bTimed || (m_bHaveTime.load() && rtStart != m_rtEnd.load())) m_nGaps.fetch_add(1);
  m_nSamples.fetch_add(1);
  m_cbBytes.fetch_add(pSample->GetActualDataLength());
  m_rtEnd.store(rtStop);
  m_bHaveTime.store(bTimed);
  return S_OK;
}

void CCountingSink::EndOfStreamReached() { m_nEndOfStreams.fetch_add(1); }
