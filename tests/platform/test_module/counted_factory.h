// A class object with the lifetime of its owner (static or test scope): its references are
// counted so that tests and DllCanUnloadNow can see them, but it is never deleted.
#pragma once

#include <objbase.h>

#include <atomic>

class CCountedFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
  STDMETHODIMP LockServer(BOOL) override { return E_NOTIMPL; }

  ULONG References() const { return m_cRef.load(); }

 private:
  std::atomic<ULONG> m_cRef{0};
};
