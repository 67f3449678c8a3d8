/*
 * Serves a graph's filters from a private list copied when the enumerator is made, each entry with
 * its own reference. Create turns bare pointers into counted ones, and Make builds the object for
 * both Create and Clone. Next, Skip and Reset move one index that stays between 0 and the list's
 * size.
 */
#include "filter_graph_enum.h"

#include "exception_wall.h"

HRESULT CEnumFilterSnapshot::Make(const std::vector<CStandinRef<IBaseFilter>>& filters,
                                  size_t iNext, IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NULL;
  return GuardedCall([&]() -> HRESULT {
    CEnumFilterSnapshot* pEnum = new (std::nothrow) CEnumFilterSnapshot;
    if (!pEnum) return E_OUTOFMEMORY;
    // Takes over the creation reference without an AddRef; if copying the list throws, its
    // destructor releases the object and *ppEnum stays NULL.
    CStandinRef<IEnumFilters> holder;
    *holder.Receive() = pEnum;
    pEnum->m_filters = filters;
    pEnum->m_iNext = iNext;
    *ppEnum = holder.Detach();
    return S_OK;
  });
}

HRESULT CEnumFilterSnapshot::Create(const std::vector<IBaseFilter*>& filters,
                                    IEnumFilters** ppEnum) {
  return GuardedCall([&]() -> HRESULT {
    std::vector<CStandinRef<IBaseFilter>> held(filters.begin(), filters.end());
    return Make(held, 0, ppEnum);
  });
}

STDMETHODIMP CEnumFilterSnapshot::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
    *ppv = static_cast<IEnumFilters*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumFilterSnapshot::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CEnumFilterSnapshot::Release() {
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

STDMETHODIMP CEnumFilterSnapshot::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
  if (!ppFilter) return E_POINTER;
  if (cFilters != 1 && !pcFetched) return E_POINTER;
  ULONG cFetched = 0;
  while (cFetched < cFilters && m_iNext < m_filters.size()) {
    // The copy's AddRef becomes the caller's reference through Detach. With 3 filters and the
    // index at 2, asking for 2 fills one slot and returns S_FALSE.
    CStandinRef<IBaseFilter> pCopy(m_filters[m_iNext++]);
    ppFilter[cFetched++] = pCopy.Detach();
  }
  if (pcFetched) *pcFetched = cFetched;
  return cFetched == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumFilterSnapshot::Skip(ULONG cFilters) {
  // Comparing with the remainder keeps a huge count from wrapping the index.
  const size_t cLeft = m_filters.size() - m_iNext;
  if (cFilters > cLeft) {
    m_iNext = m_filters.size();
    return S_FALSE;
  }
  m_iNext += cFilters;
  return S_OK;
}

STDMETHODIMP CEnumFilterSnapshot::Reset() {
  m_iNext = 0;
  return S_OK;
}

STDMETHODIMP CEnumFilterSnapshot::Clone(IEnumFilters** ppEnum) {
  return Make(m_filters, m_iNext, ppEnum);
}
