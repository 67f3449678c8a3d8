// The platform's files on Windows: file handles with overlapped offsets for positioned writes.
#include "tools/sinks/output_file.h"

#include <new>

#include "baseclasses/com_helpers.h"

namespace {

// Owns one file handle. INVALID_HANDLE_VALUE marks it as closed, and each method tests for that
// first, so no call reaches a handle that Close has already given back.
class CWin32File : public COutputFile {
 public:
  explicit CWin32File(HANDLE hFile) : m_hFile(hFile) {}
  ~CWin32File() override {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  }

  HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) override {
    if (m_hFile == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    const BYTE* pb = static_cast<const BYTE*>(pv);
    while (cb > 0) {
      OVERLAPPED at = {};
      // The 64-bit offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
      // The handle is opened without FILE_FLAG_OVERLAPPED, so the write is still synchronous and
      // the structure only gives its position.
      at.Offset = static_cast<DWORD>(ullOffset);
      at.OffsetHigh = static_cast<DWORD>(ullOffset >> 32);
      DWORD cbDone = 0;
      if (!WriteFile(m_hFile, pb, cb, &cbDone, &at)) return HResultFromLastError();
      // A success that wrote nothing would leave cb unchanged and loop for ever, so it ends as a
      // failure.
      if (cbDone == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
      pb += cbDone;
      ullOffset += cbDone;
      cb -= cbDone;
    }
    return S_OK;
  }

  HRESULT SetSize(ULONGLONG ullSize) override {
    if (m_hFile == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(ullSize);
    // SetEndOfFile cuts at the file pointer, which must therefore move first. Later writes carry
    // their own offset and do not depend on it.
    if (!SetFilePointerEx(m_hFile, at, NULL, FILE_BEGIN) || !SetEndOfFile(m_hFile)) {
      return HResultFromLastError();
    }
    return S_OK;
  }

  HRESULT Close() override {
    if (m_hFile == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    HRESULT hr = FlushFileBuffers(m_hFile) ? S_OK : HResultFromLastError();
    // The handle is closed even when the flush failed, and the flush's error is the one kept.
    if (!CloseHandle(m_hFile) && SUCCEEDED(hr)) hr = HResultFromLastError();
    m_hFile = INVALID_HANDLE_VALUE;
    return hr;
  }

 private:
  HANDLE m_hFile;
};

}  // namespace

HRESULT OpenPlatformFile(LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile) {
  if (ppFile == NULL) return E_POINTER;
  ppFile->reset();
  if (pszPath == NULL) return E_POINTER;
  // Shared for deletion: a file can be removed while a stuck writer still holds it open.
  HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_DELETE, NULL, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
  if (hFile == INVALID_HANDLE_VALUE) return HResultFromLastError();
  ppFile->reset(new (std::nothrow) CWin32File(hFile));
  // The handle has no owner yet, so it is closed here before the new, empty file is deleted.
  if (*ppFile == nullptr) {
    CloseHandle(hFile);
    DeleteFileW(pszPath);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RenamePlatformFile(LPCWSTR pszFrom, LPCWSTR pszTo) {
  if (pszFrom == NULL || pszTo == NULL) return E_POINTER;
  return MoveFileExW(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? S_OK
             : HResultFromLastError();
}

HRESULT DeletePlatformFile(LPCWSTR pszPath) {
  if (pszPath == NULL) return E_POINTER;
  return DeleteFileW(pszPath) ? S_OK : HResultFromLastError();
}

BOOL PlatformFileExists(LPCWSTR pszPath) {
  return pszPath != NULL && GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}
