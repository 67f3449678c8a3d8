// A counted COM reference for the stand-in's graph and mapper objects. The stand-in never
// includes the kit, so it carries this one small holder of its own.
#pragma once

#include <objbase.h>

#include <utility>

template <class T>
class CStandinRef {
 public:
  CStandinRef() = default;
  // Shares the caller's pointer: takes a reference of its own.
  explicit CStandinRef(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  CStandinRef(const CStandinRef& other) : CStandinRef(other.m_p) {}
  CStandinRef(CStandinRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  CStandinRef& operator=(CStandinRef other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CStandinRef() { Clear(); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // Out parameter of a call that hands back a reference: the old one is released first.
  T** Receive() {
    Clear();
    return &m_p;
  }
  // Hands the reference to the caller (an out parameter of our own).
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  void Clear() {
    if (m_p) {
      T* p = m_p;
      m_p = nullptr;
      p->Release();
    }
  }

 private:
  T* m_p = nullptr;
};
