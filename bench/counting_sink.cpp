/*
 * Turns each delivered sample into a few atomic updates, which another thread reads through Tally
 * as separate loads, so the values belong together only while no sample is arriving. ResetTally
 * makes the next sample the first again, for arrival time and gap counting alike.
 * ArmForSegmentStart belongs before the seek or run whose first sample WaitForSegmentStart is to
 * report, or that sample may pass unnoticed.
 */
#include "bench/counting_sink.h"

#include <chrono>
#include <new>

namespace {

// {3e9d2b71-64c8-4f0a-b5d2-8a17c0e4f659}: never registered; it only answers GetClassID.
const CLSID kClsidCountingSink = {
    0x3e9d2b71, 0x64c8, 0x4f0a, {0xb5, 0xd2, 0x8a, 0x17, 0xc0, 0xe4, 0xf6, 0x59}};

}  // namespace

double BenchSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HRESULT CCountingSink::Create(CCountingSink** ppSink, const GUID* pVideoSubtype) {
  return CreateSink(ppSink, pVideoSubtype);
}

CCountingSink::CCountingSink(const GUID* pVideoSubtype, HRESULT* phr)
    : CRendererSink(TEXT("counting sink"), kClsidCountingSink, phr),
      m_nSamples(0),
      m_cbBytes(0),
      m_nGaps(0),
      m_nEndOfStreams(0),
      m_rtEnd(0),
      m_bHaveTime(FALSE),
      m_dFirstSeconds(0),
      m_dLastSeconds(0),
      m_bArmed(FALSE),
      m_dSegmentStartSeconds(0),
      m_evSegmentStart(TRUE),
      m_bVideo(pVideoSubtype != NULL),
      m_videoSubtype(pVideoSubtype != NULL ? *pVideoSubtype : GUID_NULL) {}

HRESULT CCountingSink::CheckInputType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  if (m_bVideo) {
    return *pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == m_videoSubtype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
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
  tally.dFirstSeconds = m_dFirstSeconds.load();
  tally.dLastSeconds = m_dLastSeconds.load();
  return tally;
}

void CCountingSink::ResetTally() {
  m_nSamples.store(0);
  m_cbBytes.store(0);
  m_nGaps.store(0);
  m_nEndOfStreams.store(0);
  m_rtEnd.store(0);
  // With no stop time to compare with, the next timed sample is not a gap, wherever it starts.
  m_bHaveTime.store(FALSE);
  m_dFirstSeconds.store(0);
  m_dLastSeconds.store(0);
}

void CCountingSink::ArmForSegmentStart() {
  // Reset comes before arming: the other way round, the worker could set the event in between and
  // the wait would miss it.
  m_evSegmentStart.Reset();
  m_bArmed.store(TRUE);
}

double CCountingSink::WaitForSegmentStart(DWORD dwTimeoutMs) {
  if (!m_evSegmentStart.Wait(dwTimeoutMs)) return -1.0;
  return m_dSegmentStartSeconds.load();
}

HRESULT CCountingSink::RenderSample(IMediaSample* pSample) {
  const double dNow = BenchSeconds();
  // Decided before the count is raised below, so only the first sample after a reset sets it.
  if (m_nSamples.load() == 0) m_dFirstSeconds.store(dNow);
  m_dLastSeconds.store(dNow);
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  // Only S_OK gives both times; a start without a stop (VFW_S_NO_STOP_TIME) counts as untimed.
  const BOOL bTimed = pSample->GetTime(&rtStart, &rtStop) == S_OK;
  if (bTimed && rtStart == 0 && m_bArmed.load()) {
    m_bArmed.store(FALSE);
    m_dSegmentStartSeconds.store(dNow);
    m_evSegmentStart.Set();
  }
  // After a stop at 2,000,000 (200 ms) a start at 2,000,000 abuts and one at 2,000,001 is a gap.
  // An untimed sample is a gap itself, but the sample after it is not compared.
  if (!bTimed || (m_bHaveTime.load() && rtStart != m_rtEnd.load())) m_nGaps.fetch_add(1);
  m_nSamples.fetch_add(1);
  m_cbBytes.fetch_add(pSample->GetActualDataLength());
  m_rtEnd.store(rtStop);
  m_bHaveTime.store(bTimed);
  return S_OK;
}

void CCountingSink::EndOfStreamReached() { m_nEndOfStreams.fetch_add(1); }
