// CSeekingPassThrough: a renderer's IMediaSeeking as the Windows graph manager meets it: every
// call goes on to the IMediaSeeking of the output pin the renderer's input pin is connected to.
// That is the only way the Windows graph manager seeks a source (through every renderer, one per
// pin, each with the same request), so a renderer of the project's own with this face stands for
// that path in a graph whose manager seeks differently. A member of its filter; its IUnknown is
// the filter's.
#pragma once

#include <windows.h>
#include <dshow.h>

class CSeekingPassThrough : public IMediaSeeking {
 public:
  // pOwner: the filter's IUnknown; pInput: its input pin. Both outlive this face.
  CSeekingPassThrough(IUnknown* pOwner, IPin* pInput) : m_pOwner(pOwner), m_pInput(pInput) {}
  CSeekingPassThrough(const CSeekingPassThrough&) = delete;
  CSeekingPassThrough& operator=(const CSeekingPassThrough&) = delete;

  // How many SetPositions calls came through.
  LONG SetPositionsCalls() const { return m_cSetPositions; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return m_pOwner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }

  // Every call: the upstream pin's answer; VFW_E_NOT_CONNECTED without one, E_NOTIMPL when it
  // has no IMediaSeeking.
  STDMETHODIMP GetCapabilities(DWORD* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetCapabilities(p); });
  }
  STDMETHODIMP CheckCapabilities(DWORD* p) override {
    return Up([&](IMediaSeeking* s) { return s->CheckCapabilities(p); });
  }
  STDMETHODIMP IsFormatSupported(const GUID* p) override {
    return Up([&](IMediaSeeking* s) { return s->IsFormatSupported(p); });
  }
  STDMETHODIMP QueryPreferredFormat(GUID* p) override {
    return Up([&](IMediaSeeking* s) { return s->QueryPreferredFormat(p); });
  }
  STDMETHODIMP GetTimeFormat(GUID* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetTimeFormat(p); });
  }
  STDMETHODIMP IsUsingTimeFormat(const GUID* p) override {
    return Up([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(p); });
  }
  STDMETHODIMP SetTimeFormat(const GUID* p) override {
    return Up([&](IMediaSeeking* s) { return s->SetTimeFormat(p); });
  }
  STDMETHODIMP GetDuration(LONGLONG* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetDuration(p); });
  }
  STDMETHODIMP GetStopPosition(LONGLONG* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetStopPosition(p); });
  }
  STDMETHODIMP GetCurrentPosition(LONGLONG* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
  }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG llSource,
                                 const GUID* pSourceFormat) override {
    return Up([&](IMediaSeeking* s) {
      return s->ConvertTimeFormat(pTarget, pTargetFormat, llSource, pSourceFormat);
    });
  }
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                            DWORD dwStopFlags) override {
    InterlockedIncrement(&m_cSetPositions);
    return Up([&](IMediaSeeking* s) {
      return s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    });
  }
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override {
    return Up([&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
  }
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override {
    return Up([&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
  }
  STDMETHODIMP SetRate(double d) override {
    return Up([&](IMediaSeeking* s) { return s->SetRate(d); });
  }
  STDMETHODIMP GetRate(double* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetRate(p); });
  }
  STDMETHODIMP GetPreroll(LONGLONG* p) override {
    return Up([&](IMediaSeeking* s) { return s->GetPreroll(p); });
  }

 private:
  template <class Call>
  HRESULT Up(Call call) {
    IPin* pPeer = NULL;
    if (FAILED(m_pInput->ConnectedTo(&pPeer)) || pPeer == NULL) return VFW_E_NOT_CONNECTED;
    IMediaSeeking* pSeeking = NULL;
    const HRESULT hrQuery =
        pPeer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
    pPeer->Release();
    if (FAILED(hrQuery) || pSeeking == NULL) return E_NOTIMPL;
    const HRESULT hr = call(pSeeking);
    pSeeking->Release();
    return hr;
  }

  IUnknown* const m_pOwner;
  IPin* const m_pInput;
  volatile LONG m_cSetPositions = 0;
};
