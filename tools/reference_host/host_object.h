// The object base of every synthetic host in the tree (the reference host, the tests', the
// benchmarks' and the fuzzers'), with their reference counting written once.
//
// Every host interface begins with the same three slots: Reserved0, Release and QueryInterface.
// CHostInterface<I> answers the reserved slots (Reserved0 here, the others through
// VT_HOST_RESERVED in each class) through one hook; a host that must notice a call the filter
// never makes (the tests' host) overrides it.
//
// Every reference the reference host hands out (a frame, an audio chunk, a track item, a queried
// face of the timeline) is counted twice: by the object, and by the timeline's
// CHostReferenceTally, so a host can tell at any moment how many references the filter still
// holds (0 once it let go of everything; below 0 when something was released once too often).
//
// Two kinds of counted object:
//   CHostObject<I>       made for one caller (frames, chunks); deleted by the Release that drops
//                        its last reference.
//   CHostResident<I>     part of the timeline (its faces, its track items); lives as long as the
//                        timeline and starts with no reference out, so a pointer kept past its
//                        Release still points at a live object.
// A host that keeps its own books (the tests' host logs and tracks every reference) derives from
// CHostInterface<I> and writes Release and QueryInterface itself.
#pragma once

#include <windows.h>

#include <atomic>

#include "quenVantrel.h"

class CHostReferenceTally {
 public:
  void Add() { m_cReferences.fetch_add(1, std::memory_order_relaxed); }
  // acq_rel: what a holder wrote before its Release is seen by whoever reads the tally at 0.
  void Drop() { m_cReferences.fetch_sub(1, std::memory_order_acq_rel); }
  LONG Outstanding() const { return m_cReferences.load(std::memory_order_acquire); }

 private:
  std::atomic<LONG> m_cReferences{0};
};

// Slot 0 and the reserved slots of a host interface I.
template <class I>
class CHostInterface : public I {
 public:
  HRESULT STDMETHODCALLTYPE Reserved0() override { return OnReservedCall(0); }

 protected:
  CHostInterface() = default;
  ~CHostInterface() = default;
  // A reserved slot was called, which the filter never does: E_NOTIMPL.
  virtual HRESULT OnReservedCall(int nSlot) { return E_NOTIMPL; }
};

// Reserved slot n of a host interface, in a class derived from CHostInterface.
#define VT_HOST_RESERVED(n) \
  HRESULT STDMETHODCALLTYPE Reserved##n() override { return this->OnReservedCall(n); }

template <class I>
class CHostObject : public CHostInterface<I> {
 public:
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG cRef = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    m_pTally->Drop();
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, HostInterfaceId<I>())) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<I*>(this);
    return S_OK;
  }

 protected:
  // Born with the one reference its creator hands out.
  explicit CHostObject(CHostReferenceTally* pTally) : m_pTally(pTally) { m_pTally->Add(); }
  virtual ~CHostObject() = default;
  void AddRef() {
    m_cRef.fetch_add(1, std::memory_order_relaxed);
    m_pTally->Add();
  }

 private:
  CHostReferenceTally* const m_pTally;
  std::atomic<LONG> m_cRef{1};
};

template <class I>
class CHostResident : public CHostInterface<I> {
 public:
  CHostResident(const CHostResident&) = delete;
  CHostResident& operator=(const CHostResident&) = delete;

  ULONG STDMETHODCALLTYPE Release() override {
    const LONG cRef = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    m_pTally->Drop();
    return static_cast<ULONG>(cRef);
  }
  // Answers its own interface; the timeline and its faces answer each other's too.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, HostInterfaceId<I>())) return E_NOINTERFACE;
    *ppv = AddRef();
    return S_OK;
  }
  // Hands out one more reference on this object.
  I* AddRef() {
    m_cRef.fetch_add(1, std::memory_order_relaxed);
    m_pTally->Add();
    return this;
  }

 protected:
  explicit CHostResident(CHostReferenceTally* pTally) : m_pTally(pTally) {}
  ~CHostResident() = default;

 private:
  CHostReferenceTally* const m_pTally;
  std::atomic<LONG> m_cRef{0};
};
