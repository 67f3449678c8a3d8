// The file a writing sink produces: an abstract open file (so a test can put a failing one in
// its place), the platform's implementation, and the staged file that keeps the bytes under a
// temporary name beside the final one until the stream has completed.
//
// Every failure is an HRESULT: HRESULT_FROM_WIN32 of the system's error where there is one
// (ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...). Nothing here is thread-safe;
// the owner serialises its calls.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class COutputFile {
 public:
  virtual ~COutputFile() = default;
  // Writes all cb bytes at ullOffset, growing the file as needed; a short write is a failure.
  virtual HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) = 0;
  // Cuts or extends the file to ullSize bytes.
  virtual HRESULT SetSize(ULONGLONG ullSize) = 0;
  // Flushes and closes; later calls fail with E_UNEXPECTED. The destructor closes quietly.
  virtual HRESULT Close() = 0;
};

// Creates (or truncates) a file for writing.
typedef std::function<HRESULT(LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile)> FileOpener;

// The platform's files (one body per target).
HRESULT OpenPlatformFile(LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile);
// Renames pszFrom to pszTo, replacing a file of that name.
HRESULT RenamePlatformFile(LPCWSTR pszFrom, LPCWSTR pszTo);
HRESULT DeletePlatformFile(LPCWSTR pszPath);
// TRUE when a file (or anything else) exists under the name.
BOOL PlatformFileExists(LPCWSTR pszPath);

// The staged file keeps the first failure: after it every write answers that failure again and
// Publish refuses, so a stream that lost a byte never appears under its final name.
class CStagedFile {
 public:
  // The suffix of the temporary name: "<final name>.partial".
  static const WCHAR kTemporarySuffix[];

  explicit CStagedFile(FileOpener opener = OpenPlatformFile);
  ~CStagedFile();  // discards an unpublished file
  CStagedFile(const CStagedFile&) = delete;
  CStagedFile& operator=(const CStagedFile&) = delete;

  // Creates the temporary file for pszFinalPath (discarding one still open) and clears the
  // failure.
  HRESULT Open(LPCWSTR pszFinalPath);
  BOOL IsOpen() const { return m_pFile != nullptr; }

  HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb);
  HRESULT Append(const void* pv, ULONG cb) { return WriteAt(m_ullSize, pv, cb); }
  HRESULT SetSize(ULONGLONG ullSize);
  ULONGLONG Size() const { return m_ullSize; }  // one past the last byte written or set

  // Records a failure found by the owner (a sample it cannot write); the file is then lost.
  void Fail(HRESULT hr);
  HRESULT Status() const { return m_hrStatus; }  // S_OK or the first failure

  // Closes the file and renames it to its final name; after a failure, or when the close or the
  // rename fails, deletes it instead and returns the failure.
  HRESULT Publish();
  // Closes and deletes the temporary file.
  void Discard();

 private:
  HRESULT Latch(HRESULT hr);

  const FileOpener m_Opener;
  std::unique_ptr<COutputFile> m_pFile;
  std::wstring m_strFinalPath;
  std::wstring m_strTemporaryPath;
  ULONGLONG m_ullSize = 0;
  HRESULT m_hrStatus = S_OK;
};
