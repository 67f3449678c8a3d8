// Linux stand-in: IUnknown and IClassFactory, with the SDK's method order.
#pragma once

#include <windows.h>

// Declares the base of reference-counted objects and the factory that creates them by interface
// identifier.
EXTERN_C const IID IID_IUnknown;
EXTERN_C const IID IID_IClassFactory;

// Has no virtual destructor, which would add vtable slots and shift the methods of every derived
// interface; objects end through Release.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                   void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;
