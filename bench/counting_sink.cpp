#include "bench/counting_sink.h"

#include <evcode.h>

#include <new>

namespace {

// {3e9d2b71-64c8-4f0a-b5d2-8a17c0e4f659}: never registered; it only answers GetClassID.
const CLSID kClsidCountingSink = {
    0x3e9d2b71, 0x64c8, 0x4f0a, {0xb5, 0xd2, 0x8a, 0x17, 0xc0, 0xe4, 0xf6, 0x59}};

}  // namespace

class CCountingSink::CInputPin : public CBaseInputPin {
 public:
  CInputPin(CCountingSink* pSink, HRESULT* phr)
      : CBaseInputPin(TEXT("counting sink input"), pSink, &pSink->m_Lock, phr, L"In"),
        m_pSink(pSink) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    if (pmt == NULL) return E_POINTER;
    if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
        *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }

  STDMETHODIMP Receive(IMediaSample* pSample) override {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    m_pSink->CountSample(pSample);
    return S_OK;
  }

  STDMETHODIMP EndOfStream() override {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_pSink->CountEndOfStream();
    return S_OK;
  }

 private:
  CCountingSink* const m_pSink;
};

HRESULT CCountingSink::Create(CCountingSink** ppSink) {
  if (ppSink == NULL) return E_POINTER;
  *ppSink = NULL;
  HRESULT hr = S_OK;
  CCountingSink* pSink = new (std::nothrow) CCountingSink(&hr);
  if (pSink == NULL) return E_OUTOFMEMORY;
  pSink->NonDelegatingAddRef();
  if (FAILED(hr) || pSink->m_pPin == NULL) {
    pSink->NonDelegatingRelease();
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  *ppSink = pSink;
  return S_OK;
}

CCountingSink::CCountingSink(HRESULT* phr)
    : CBaseFilter(TEXT("counting sink"), NULL, &m_Lock, kClsidCountingSink, phr),
      m_pPin(NULL),
      m_nSamples(0),
      m_cbBytes(0),
      m_nGaps(0),
      m_nEndOfStreams(0),
      m_rtEnd(0),
      m_bHaveTime(FALSE) {
  m_pPin = new (std::nothrow) CInputPin(this, phr);
}

CCountingSink::~CCountingSink() { delete m_pPin; }

STDMETHODIMP CCountingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CCountingSink::GetPin(int n) { return n == 0 ? m_pPin : NULL; }

IPin* CCountingSink::InputPin() { return m_pPin; }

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

void CCountingSink::CountSample(IMediaSample* pSample) {
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  const BOOL bTimed = pSample->GetTime(&rtStart, &rtStop) == S_OK;
  if (!bTimed || (m_bHaveTime.load() && rtStart != m_rtEnd.load())) m_nGaps.fetch_add(1);
  m_nSamples.fetch_add(1);
  m_cbBytes.fetch_add(pSample->GetActualDataLength());
  m_rtEnd.store(rtStop);
  m_bHaveTime.store(bTimed);
}

void CCountingSink::CountEndOfStream() {
  m_nEndOfStreams.fetch_add(1);
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}
