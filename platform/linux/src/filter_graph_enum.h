// IEnumFilters over a snapshot of the graph's filters taken when the enumerator was made, so a
// filter added or removed later neither disturbs nor invalidates an enumeration in progress.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <vector>

#include "filter_graph_ref.h"

class CEnumFilterSnapshot final : public IEnumFilters {
 public:
  // A new enumerator with one reference in *ppEnum.
  static HRESULT Create(const std::vector<IBaseFilter*>& filters, IEnumFilters** ppEnum);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cFilters) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

 private:
  CEnumFilterSnapshot() = default;
  static HRESULT Make(const std::vector<CStandinRef<IBaseFilter>>& filters, size_t iNext,
                      IEnumFilters** ppEnum);

  std::atomic<ULONG> m_cRef{1};
  // Neither member is locked: like any COM enumerator, one object serves one caller at a time.
  std::vector<CStandinRef<IBaseFilter>> m_filters;
  size_t m_iNext = 0;
};
