/*
 * Opens the real platform file, then hands it back inside a CLimitedFile that either counts
 * written bytes against an allowance or drops the writes, while SetSize and Close still reach the
 * real file.
 */
#include "tests/support/limited_opener.h"

#include <memory>
#include <new>

namespace {

// cbAllowed bytes reach the file; beyond them the disk is full, or (bDiscard) nothing is kept.
class CLimitedFile : public COutputFile {
 public:
  CLimitedFile(std::unique_ptr<COutputFile> pFile, ULONGLONG cbAllowed, BOOL bDiscard)
      : m_pFile(std::move(pFile)), m_cbLeft(cbAllowed), m_bDiscard(bDiscard) {}

  HRESULT WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) override {
    if (m_bDiscard) return S_OK;
    // A write that does not fit is refused whole and costs nothing: with 10 bytes allowed and 8
    // written, a write of 4 fails, yet a later one of 2 still goes through.
    if (cb > m_cbLeft) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    m_cbLeft -= cb;
    return m_pFile->WriteAt(ullOffset, pv, cb);
  }
  HRESULT SetSize(ULONGLONG ullSize) override { return m_pFile->SetSize(ullSize); }
  HRESULT Close() override { return m_pFile->Close(); }

 private:
  std::unique_ptr<COutputFile> m_pFile;
  ULONGLONG m_cbLeft;
  const BOOL m_bDiscard;
};

FileOpener LimitedOpener(ULONGLONG cbAllowed, BOOL bDiscard) {
  return [cbAllowed, bDiscard](LPCWSTR pszPath, std::unique_ptr<COutputFile>* ppFile) {
    std::unique_ptr<COutputFile> pFile;
    HRESULT hr = OpenPlatformFile(pszPath, &pFile);
    if (FAILED(hr)) return hr;
    ppFile->reset(new CLimitedFile(std::move(pFile), cbAllowed, bDiscard));
    return S_OK;
  };
}

}  // namespace

FileOpener OpenerFailingAfter(ULONGLONG cbAllowed) {
  return LimitedOpener(cbAllowed, FALSE);
}

// WriteAt returns for bDiscard before it looks at the allowance, so the 0 here refuses nothing.
FileOpener OpenerDiscardingWrites() { return LimitedOpener(0, TRUE); }
