// CDiscardingTraceSink: a host's trace sink that drops every record after counting it, for the
// benchmarks: what the trace costs the filter when a sink takes everything and does nothing.
#pragma once

#include <windows.h>

#include <atomic>

#include "quenVantrel.h"

class CDiscardingTraceSink : public IQuenVantrelTraceSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IQuenVantrelTraceSink)) {
      *ppv = static_cast<IQuenVantrelTraceSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  // The benchmark owns the object; it outlives every filter it is registered with.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
  STDMETHODIMP OnTraceRecord(const VtTraceRecord* /*pRecord*/) override {
    m_llRecords.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }

  LONGLONG Records() const { return m_llRecords.load(std::memory_order_relaxed); }

 private:
  std::atomic<ULONG> m_cRef{0};
  std::atomic<LONGLONG> m_llRecords{0};
};
