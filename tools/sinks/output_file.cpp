/*
 * Carries one output file from its temporary name to its final one. Open creates it, WriteAt and
 * SetSize pass through to it and track its size, and Publish or Discard ends it. The status left
 * by the first failure blocks writing and publishing until the next Open.
 */
#include "tools/sinks/output_file.h"

#include <new>
#include <utility>

const WCHAR CStagedFile::kTemporarySuffix[] = L".partial";

CStagedFile::CStagedFile(FileOpener opener) : m_Opener(std::move(opener)) {}

CStagedFile::~CStagedFile() { Discard(); }

HRESULT CStagedFile::Open(LPCWSTR pszFinalPath) {
  if (pszFinalPath == NULL || *pszFinalPath == L'\0') return E_INVALIDARG;
  // Must precede the new paths: Discard deletes by the old temporary name.
  Discard();
  try {
    m_strFinalPath = pszFinalPath;
    m_strTemporaryPath = m_strFinalPath + kTemporarySuffix;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  m_ullSize = 0;
  m_hrStatus = S_OK;
  const HRESULT hr = m_Opener(m_strTemporaryPath.c_str(), &m_pFile);
  if (FAILED(hr) || m_pFile == nullptr) {
    m_pFile.reset();
    return Latch(FAILED(hr) ? hr : E_UNEXPECTED);  // an opener that succeeded with no file
  }
  return S_OK;
}

HRESULT CStagedFile::WriteAt(ULONGLONG ullOffset, const void* pv, ULONG cb) {
  if (FAILED(m_hrStatus)) return m_hrStatus;
  if (m_pFile == nullptr) return E_UNEXPECTED;
  if (cb == 0) return S_OK;
  if (pv == NULL) return E_POINTER;
  const HRESULT hr = m_pFile->WriteAt(ullOffset, pv, cb);
  if (FAILED(hr)) return Latch(hr);
  // Rewriting a header at offset 0 of a 1000-byte file keeps the size at 1000, so Append still
  // writes at the end.
  if (ullOffset + cb > m_ullSize) m_ullSize = ullOffset + cb;
  return S_OK;
}

HRESULT CStagedFile::SetSize(ULONGLONG ullSize) {
  if (FAILED(m_hrStatus)) return m_hrStatus;
  if (m_pFile == nullptr) return E_UNEXPECTED;
  const HRESULT hr = m_pFile->SetSize(ullSize);
  if (FAILED(hr)) return Latch(hr);
  m_ullSize = ullSize;
  return S_OK;
}

void CStagedFile::Fail(HRESULT hr) { Latch(SUCCEEDED(hr) ? E_FAIL : hr); }

HRESULT CStagedFile::Latch(HRESULT hr) {
  if (SUCCEEDED(m_hrStatus)) m_hrStatus = hr;
  return hr;
}

HRESULT CStagedFile::Publish() {
  // Discard keeps the status, so publishing after a failed run repeats its failure.
  if (m_pFile == nullptr) return FAILED(m_hrStatus) ? m_hrStatus : E_UNEXPECTED;
  if (SUCCEEDED(m_hrStatus)) Latch(m_pFile->Close());
  // Closed before the rename or delete, which Windows refuses while the unshared handle is open.
  m_pFile.reset();
  if (SUCCEEDED(m_hrStatus)) {
    Latch(RenamePlatformFile(m_strTemporaryPath.c_str(), m_strFinalPath.c_str()));
  }
  if (FAILED(m_hrStatus)) {
    DeletePlatformFile(m_strTemporaryPath.c_str());
    return m_hrStatus;
  }
  return S_OK;
}

void CStagedFile::Discard() {
  if (m_pFile == nullptr) return;
  m_pFile->Close();
  m_pFile.reset();
  DeletePlatformFile(m_strTemporaryPath.c_str());
}
