/*
 * Compares an audio stream, sample by sample, with the tone a CReferenceTimeline generates for the
 * same time. Create refuses a timeline or stream without a format, CheckInputType holds the
 * connection to that format's rate, channels and bit depth, and RenderSample tallies what is
 * delivered in m_results. Results copies the tallies out under the same lock, so a reader may call
 * it while samples arrive.
 */
#include "tools/export_demo/checking_renderer.h"

#include <cstring>
#include <new>
#include <vector>

// {6b1f3a52-8e0d-4c2f-9a47-1d5e2c7b9f03}: a private class id; the renderer is never registered.
static const CLSID CLSID_CheckingRenderer = {
    0x6b1f3a52, 0x8e0d, 0x4c2f, {0x9a, 0x47, 0x1d, 0x5e, 0x2c, 0x7b, 0x9f, 0x03}};

HRESULT CCheckingRenderer::Create(const CReferenceTimeline* pTimeline, int nStream,
                                  CCheckingRenderer** ppRenderer) {
  if (ppRenderer == NULL) return E_POINTER;
  *ppRenderer = NULL;
  // CheckInputType and RenderSample use the result of Format without a NULL test and rely on this
  // one.
  if (pTimeline == NULL || pTimeline->Format(nStream) == NULL) return E_INVALIDARG;
  return CreateSink(ppRenderer, pTimeline, nStream);
}

CCheckingRenderer::CCheckingRenderer(const CReferenceTimeline* pTimeline, int nStream, HRESULT* phr)
    : CRendererSink(L"checking renderer", CLSID_CheckingRenderer, phr),
      m_pTimeline(pTimeline),
      m_nStream(nStream),
      m_bHaveTime(FALSE) {}

HRESULT CCheckingRenderer::CheckInputType(const CMediaType* pmt) {
  const WAVEFORMATEX* pwfx = m_pTimeline->Format(m_nStream);
  if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
      *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* pOffered = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
  if (pOffered->nSamplesPerSec != pwfx->nSamplesPerSec ||
      pOffered->nChannels != pwfx->nChannels ||
      pOffered->wBitsPerSample != pwfx->wBitsPerSample) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

CheckedStream CCheckingRenderer::Results() {
  CAutoLock lock(&m_ResultsLock);
  return m_results;
}

HRESULT CCheckingRenderer::RenderSample(IMediaSample* pSample) {
  const WAVEFORMATEX* pwfx = m_pTimeline->Format(m_nStream);
  BYTE* pbData = NULL;
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  if (FAILED(pSample->GetPointer(&pbData)) || pbData == NULL) return E_POINTER;
  const BOOL bTimed = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop));
  const LONG cbData = pSample->GetActualDataLength();

  // The tone for the sample's own time: the frames before its start millisecond, as the
  // timeline cuts its chunks.
  BOOL bBytesMatch = FALSE;
  // A sample with no time or with a partial block cannot be set against the tone, so bBytesMatch
  // stays FALSE and it counts as bad.
  if (bTimed && cbData >= 0 && pwfx->nBlockAlign != 0 && cbData % pwfx->nBlockAlign == 0) {
    // REFERENCE_TIME counts 100 ns units, 10000 to a millisecond. At 44100 Hz a start of 230000 is
    // 23 ms, and 23 * 44100 / 1000 gives frame 1014.
    const LONGLONG nFirstFrame = (rtStart / 10000) * static_cast<LONGLONG>(pwfx->nSamplesPerSec) / 1000;
    try {
      std::vector<BYTE> expected(static_cast<size_t>(cbData));
      m_pTimeline->RenderAudio(m_nStream, nFirstFrame, expected.data(),
                              static_cast<size_t>(cbData / pwfx->nBlockAlign));
      bBytesMatch = std::memcmp(expected.data(), pbData, expected.size()) == 0;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  CAutoLock lock(&m_ResultsLock);
  // A sample without a time counts as a gap. The first sample, and one after an untimed sample,
  // has no earlier stop to compare with.
  if (!bTimed || (m_bHaveTime && rtStart != m_results.rtEnd)) ++m_results.nGaps;
  if (!bBytesMatch) ++m_results.nBadBytes;
  ++m_results.nSamples;
  m_results.cbBytes += cbData;
  m_results.rtEnd = rtStop;
  m_bHaveTime = bTimed;
  return S_OK;
}

void CCheckingRenderer::EndOfStreamReached() {
  CAutoLock lock(&m_ResultsLock);
  m_results.bEndOfStream = TRUE;
}
