// The platform's files on Linux: POSIX descriptors, names converted from UTF-16 to UTF-8.
#include "tools/sinks/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// Merges causes a caller would treat alike, such as an exhausted quota and a full disk; errors
// without a case become E_FAIL.
HRESULT HResultFromErrno(int nError) {
  switch (nError) {
    case ENOSPC:
    case EDQUOT:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EFBIG:
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

// Converts in two passes: the first call only measures, the second fills the string. Length -1
// makes the count include the terminator, which the last resize drops: "a" measures 2 bytes and
// ends as 1.
HRESULT NarrowPath(LPCWSTR pszPath, std::string* pstr) {
  if (pszPath == NULL) return E_POINTER;
  const int cb = WideCharToMultiByte(CP_UTF8, 0, pszPath, -1, NULL, 0, NULL, NULL);
  if (cb <= 0) return E_INVALIDARG;
  try {
    pstr->assign(static_cast<size_t>(cb), '\0');
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  WideCharToMultiByte(CP_UTF8, 0, pszPath, -1, &(*pstr)[0], cb, NULL, NULL);
  pstr->resize(static_cast<size_t>(cb) - 1);
  return S_OK;
}

// Owns the descriptor; -1 means closed, which makes later calls fail and the destructor do
// nothing.
class CPosixFile : public COutputFile {
 public:
  explicit CPosixFile(int fd) : m_fd(fd) {}
  ~CPosixFile() override {
    if (m_fd >= 0) close(m_fd);
  }

  HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) override {
    if (m_fd < 0) return E_UNEXPECTED;
    const BYTE* pb = static_cast<const BYTE*>(pv);
    while (cb > 0) {
      // May write less than asked: if 60 of 100 bytes go out, the next turn writes 40 at an offset
      // 60 higher.
      const ssize_t cbDone = pwrite(m_fd, pb, cb, static_cast<off_t>(ullOffset));
      // A signal arrived before a byte was written, so the same range is tried again.
      if (cbDone < 0 && errno == EINTR) continue;
      if (cbDone < 0) return HResultFromErrno(errno);
      // Without this a write that makes no progress would loop forever.
      if (cbDone == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
      pb += cbDone;
      ullOffset += static_cast<ULONGLONG>(cbDone);
      cb -= static_cast<ULONG>(cbDone);
    }
    return S_OK;
  }

  HRESULT SetSize(ULONGLONG ullSize) override {
    if (m_fd < 0) return E_UNEXPECTED;
    return ftruncate(m_fd, static_cast<off_t>(ullSize)) == 0 ? S_OK : HResultFromErrno(errno);
  }

  HRESULT Close() override {
    if (m_fd < 0) return E_UNEXPECTED;
    // A full disk may show only when the data reaches it, so fsync and close both count.
    HRESULT hr = fsync(m_fd) == 0 ? S_OK : HResultFromErrno(errno);
    // Runs even after a failed fsync, or the descriptor would leak; the fsync error is the one
    // kept.
    if (close(m_fd) != 0 && SUCCEEDED(hr)) hr = HResultFromErrno(errno);
    // Cleared even when close failed: Linux has released the number by then, and closing it again
    // could hit a file another thread has just opened.
    m_fd = -1;
    return hr;
  }

 private:
  int m_fd;
};

}  // namespace

HRESULT OpenPlatformFile(LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile) {
  if (ppFile == NULL) return E_POINTER;
  ppFile->reset();
  std::string strPath;
  HRESULT hr = NarrowPath(pszPath, &strPath);
  if (FAILED(hr)) return hr;
  // O_TRUNC empties a leftover of the same name, and O_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return HResultFromErrno(errno);
  ppFile->reset(new (std::nothrow) CPosixFile(fd));
  if (*ppFile == nullptr) {
    // No object took over the descriptor, so it is closed here and the new empty file removed.
    close(fd);
    unlink(strPath.c_str());
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RenamePlatformFile(LPCWSTR pszFrom, LPCWSTR pszTo) {
  std::string strFrom, strTo;
  HRESULT hr = NarrowPath(pszFrom, &strFrom);
  if (SUCCEEDED(hr)) hr = NarrowPath(pszTo, &strTo);
  if (FAILED(hr)) return hr;
  // Replaces an existing target in one step, but only within one file system; across two it fails.
  return rename(strFrom.c_str(), strTo.c_str()) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT DeletePlatformFile(LPCWSTR pszPath) {
  std::string strPath;
  HRESULT hr = NarrowPath(pszPath, &strPath);
  if (FAILED(hr)) return hr;
  return unlink(strPath.c_str()) == 0 ? S_OK : HResultFromErrno(errno);
}

BOOL PlatformFileExists(LPCWSTR pszPath) {
  std::string strPath;
  struct stat st;
  return SUCCEEDED(NarrowPath(pszPath, &strPath)) && stat(strPath.c_str(), &st) == 0;
}
