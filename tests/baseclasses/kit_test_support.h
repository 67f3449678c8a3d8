// Helpers for the kit's own tests: bounds for waits, worker threads started with WINAPI
// procedures, a condition poll with a bound, and an IUnknown that counts its references.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <atomic>
#include <vector>

#include "baseclasses/com_base.h"

// Long enough that only a fault reaches it; no test depends on the machine's speed.
constexpr DWORD kGenerousWaitMs = 10000;

// Threads running one WINAPI procedure; Join waits for every one (bounded) and closes them.
class CTestThreads {
 public:
  CTestThreads() = default;
  ~CTestThreads() { Join(); }
  CTestThreads(const CTestThreads&) = delete;
  CTestThreads& operator=(const CTestThreads&) = delete;

  void Start(LPTHREAD_START_ROUTINE pfn, void* pContext, int cThreads = 1) {
    for (int i = 0; i < cThreads; ++i) {
      DWORD id = 0;
      HANDLE h = CreateThread(NULL, 0, pfn, pContext, 0, &id);
      if (h != NULL) m_threads.push_back(h);
    }
  }
  size_t Count() const { return m_threads.size(); }
  // TRUE when every thread ended within the bound.
  bool Join(DWORD dwTimeoutMs = kGenerousWaitMs) {
    bool bAllEnded = true;
    for (HANDLE h : m_threads) {
      if (WaitForSingleObject(h, dwTimeoutMs) != WAIT_OBJECT_0) bAllEnded = false;
      CloseHandle(h);
    }
    m_threads.clear();
    return bAllEnded;
  }

 private:
  std::vector<HANDLE> m_threads;
};

// Polls a condition that another thread makes true, within the bound.
template <class TCondition>
bool WaitUntil(TCondition condition, DWORD dwTimeoutMs = kGenerousWaitMs) {
  const DWORD dwStart = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - dwStart > dwTimeoutMs) return false;
    Sleep(1);
  }
  return true;
}

// A COM object of the test's, outside the kit, whose count the test reads. It is never deleted
// by its count: it lives on the test's stack.
class CCountedUnknown : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }

  LONG Count() const { return m_cRef.load(); }

 private:
  std::atomic<LONG> m_cRef{0};
};

// A kit object with one interface of its own, IPersist (answering clsid), that can record its
// destruction and take and drop a reference on itself while it is being destroyed.
class CTestPersistObject : public CUnknown, public IPersist {
 public:
  CTestPersistObject(LPUNKNOWN pUnkOuter, REFCLSID clsid, int* pcDestroyed = NULL,
                     bool bTouchSelfInDestructor = false)
      : CUnknown(L"CTestPersistObject", pUnkOuter),
        m_clsid(clsid),
        m_pcDestroyed(pcDestroyed),
        m_bTouchSelfInDestructor(bTouchSelfInDestructor) {}
  ~CTestPersistObject() override {
    if (m_bTouchSelfInDestructor) {
      // What a member's teardown may do: a reference taken and dropped on the dying object.
      IPersist* pSelf = NULL;
      NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&pSelf));
      pSelf->Release();
    }
    if (m_pcDestroyed) ++*m_pcDestroyed;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP GetClassID(CLSID* pClsID) override {
    if (pClsID == NULL) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
  }

  LONG Count() const { return m_cRef.load(); }

 private:
  const CLSID m_clsid;
  int* const m_pcDestroyed;
  const bool m_bTouchSelfInDestructor;
};
