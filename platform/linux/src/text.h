// UTF-8 and wide-string conversion shared by the stand-in's sources (the ANSI code page is
// UTF-8 here).
#pragma once

#include <windows.h>

#include <string>

namespace vt_standin {

// Invalid sequences become U+FFFD. May throw std::bad_alloc.
std::wstring WideFromUtf8(const char* pText, size_t cbText);
std::string Utf8FromWide(const WCHAR* pText, size_t cchText);

inline std::wstring WideFromUtf8(const std::string& text) {
  return WideFromUtf8(text.data(), text.size());
}
inline std::string Utf8FromWide(const std::wstring& text) {
  return Utf8FromWide(text.data(), text.size());
}

// Case-insensitive comparison as Windows applies it to registry and module names (ASCII
// letters fold; other characters compare exactly).
int CompareNoCase(const std::wstring& left, const std::wstring& right);

}  // namespace vt_standin
