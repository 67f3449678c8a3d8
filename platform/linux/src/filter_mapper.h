// The stand-in's filter mapper, one object behind both CLSID_FilterMapper2 and
// CLSID_FilterMapper. It writes filter registrations where the platform's mapper keeps them,
// HKCR\CLSID\{category}\Instance\{instance} with "FriendlyName", "CLSID" and "FilterData"
// (see filter_mapper_data.h), and removes them again. Nothing is matched or enumerated.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

class CFilterMapper final : public IFilterMapper2, public IFilterMapper {
 public:
  // The class factory's creation: no aggregation; *ppv receives the one reference.
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IFilterMapper2. A NULL category is the legacy DirectShow filter category and a NULL
  // instance name the filter's CLSID. No moniker can be handed out or written through.
  STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                              LPCWSTR Description) override;
  STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                REFCLSID Filter) override;
  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                              const CLSID* pclsidCategory, LPCOLESTR szInstance,
                              const REGFILTER2* prf2) override;
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                   DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                   const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                   const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded,
                                   DWORD cOutputTypes, const GUID* pOutputTypes,
                                   const REGPINMEDIUM* pMedOut,
                                   const CLSID* pPinCategoryOut) override;

  // IFilterMapper: filters without pins in the legacy category; pins are not provided.
  STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override;
  STDMETHODIMP RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) override;
  STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero,
                           BOOL bMany, CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override;
  STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                               CLSID clsSubType) override;
  STDMETHODIMP UnregisterFilter(CLSID Filter) override;
  STDMETHODIMP UnregisterFilterInstance(CLSID MRId) override;
  STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override;
  STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                   CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
                                   BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) override;

 private:
  CFilterMapper() = default;
  ~CFilterMapper() = default;

  // The object has no state besides its count: the registry serialises the writes.
  std::atomic<ULONG> m_cRef{1};
};
