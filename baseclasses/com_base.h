// COM object foundation of the kit: the live-object count behind DllCanUnloadNow, the
// non-delegating unknown that every kit object derives from, and the one smart pointer for COM
// references.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <memory>

// Every kit object counts itself while it lives, so that a module can tell whether it may be
// unloaded. The count is process-wide (one per image that links the kit).
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  static LONG ObjectsActive();

 protected:
  LPCTSTR m_pName;  // a debugging name; not owned, usually a literal

 private:
  static std::atomic<LONG> s_cActiveObjects;
};

// The IUnknown of an object as such, which an aggregated object's own IUnknown (forwarding to
// the outer object) cannot be.
struct INonDelegatingUnknown {
  virtual STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual STDMETHODIMP_(ULONG) NonDelegatingAddRef() = 0;
  virtual STDMETHODIMP_(ULONG) NonDelegatingRelease() = 0;
};

// Reference counting written once. An aggregated object forwards its IUnknown to the outer
// unknown (GetOwner); the outer object holds the inner one through its non-delegating IUnknown
// (what NonDelegatingQueryInterface gives for IID_IUnknown). Not aggregated, that non-delegating
// IUnknown is the owner.
// A subclass's NonDelegatingQueryInterface tests ppv, answers its own interfaces through
// GetInterface and defers everything else to its base.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr = NULL);
  ~CUnknown() override;

  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;  // IUnknown only
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0. While the destructor runs the count is held
  // at 1, so an AddRef/Release pair made by the destructor itself cannot delete it again.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

 protected:
  std::atomic<LONG> m_cRef;

 private:
  // A real IUnknown whose methods are the object's non-delegating ones.
  class CNonDelegatingFace : public IUnknown {
   public:
    explicit CNonDelegatingFace(CUnknown* pObject) : m_pObject(pObject) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      return m_pObject->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }

   private:
    CUnknown* const m_pObject;
  };

  CNonDelegatingFace m_NonDelegatingFace;
  LPUNKNOWN const m_pUnknown;  // the outer unknown, or m_NonDelegatingFace
};

// Creates one object, not yet referenced (the caller's query takes the first reference). On
// failure it returns NULL or sets *phr. The creation functions of the factory templates.
typedef CUnknown* (WINAPI* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);

// What IClassFactory::CreateInstance does with a creation function: aggregation only when
// IUnknown is asked for (else CLASS_E_NOAGGREGATION), the creation failure or E_OUTOFMEMORY when
// no object comes back, and the object's own answer to the query (deleting it when that fails).
HRESULT CreateComObject(LPFNNewCOMObject pfnNew, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);

// Hands out an interface pointer that is already cast to the right face: AddRef, then store.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of every interface a CUnknown subclass implements, forwarding to the
// owner (the outer unknown when aggregated).
#define DECLARE_IUNKNOWN                                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                 \
    return GetOwner()->QueryInterface(riid, ppv);                                 \
  }                                                                               \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }         \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Locks taken through IClassFactory::LockServer; DllCanUnloadNow refuses while any is held.
LONG ServerLockCount();
void ChangeServerLockCount(BOOL fLock);  // +1 when fLock, else -1

// Holds one reference on a COM interface. Construction from a raw pointer and copies AddRef;
// Attach adopts a reference the caller already owns and Detach hands it back out, which is how
// out parameters are returned. &ref releases what is held and gives the slot for an out
// parameter.
template <class T>
class CComRef {
 public:
  CComRef() noexcept : m_p(NULL) {}
  explicit CComRef(T* p) noexcept : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  CComRef(const CComRef& other) noexcept : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  CComRef(CComRef&& other) noexcept : m_p(other.m_p) { other.m_p = NULL; }
  ~CComRef() { Release(); }

  CComRef& operator=(const CComRef& other) noexcept {
    if (other.m_p) other.m_p->AddRef();
    T* pOld = m_p;
    m_p = other.m_p;
    if (pOld) pOld->Release();
    return *this;
  }
  CComRef& operator=(CComRef&& other) noexcept {
    if (this != std::addressof(other)) {
      T* pOld = m_p;
      m_p = other.m_p;
      other.m_p = NULL;
      if (pOld) pOld->Release();
    }
    return *this;
  }

  // Adopts p's reference (no AddRef), dropping the one held before.
  void Attach(T* p) noexcept {
    T* pOld = m_p;
    m_p = p;
    if (pOld) pOld->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept {
    T* p = m_p;
    m_p = NULL;
    return p;
  }
  void Release() noexcept {
    T* p = m_p;
    m_p = NULL;
    if (p) p->Release();
  }

  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  operator T*() const noexcept { return m_p; }
  T** operator&() noexcept {
    Release();
    return &m_p;
  }

 private:
  T* m_p;
};
