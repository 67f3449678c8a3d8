// Watches the array allocations (operator new[], which this program replaces) made on the current
// thread while a CArrayRequestWatch lives: the largest size asked for, and, when asked, one
// refused request. The filter asks for its arrays with the nothrow form, so only that form is
// refused (it returns NULL, as on a machine out of memory); a throwing request is never refused,
// so nothing throws through the fake host's calls.
#pragma once

#include <cstddef>

class CArrayRequestWatch {
 public:
  static const int kRefuseNone = -1;

  // cSkipBeforeRefusal: the nothrow array requests to let through before the one refused.
  explicit CArrayRequestWatch(int cSkipBeforeRefusal = kRefuseNone);
  ~CArrayRequestWatch();
  CArrayRequestWatch(const CArrayRequestWatch&) = delete;
  CArrayRequestWatch& operator=(const CArrayRequestWatch&) = delete;

  // Whether the program's operator new[] is the one called: valgrind puts its own in place of
  // a program's unless told --soname-synonyms=somalloc=nouserintercepts.
  bool Installed() const { return m_bInstalled; }
  std::size_t LargestRequest() const;  // in bytes, 0 when none was made
  bool Refused() const;                // whether the refusal has been given

 private:
  bool m_bInstalled;
};
