#include "tools/sinks/file_writer_sink.h"

#include <utility>

CFileWriterSink::CFileWriterSink(LPCTSTR pName, REFCLSID clsid, LPCWSTR pszPath,
                                 FileOpener opener, HRESULT* phr)
    : CRendererSink(pName, clsid, phr), m_File(std::move(opener)), m_strPath(pszPath) {}

HRESULT CFileWriterSink::Outcome() {
  CAutoLock lock(&m_csStream);
  return m_hrOutcome;
}

HRESULT CFileWriterSink::StartStreaming() {
  m_hrOutcome = S_FALSE;
  HRESULT hr = m_File.Open(m_strPath.c_str());
  if (SUCCEEDED(hr)) hr = BeginFile();
  if (FAILED(hr)) {
    // Refused at once: the state change reports it, and no temporary file stays behind.
    m_File.Discard();
    m_hrOutcome = hr;
  }
  return hr;
}

void CFileWriterSink::StopStreaming(BOOL bCompleted) {
  // A published file is closed already; anything still open is an unfinished run.
  m_File.Discard();
}

HRESULT CFileWriterSink::RenderSample(IMediaSample* pSample) {
  if (FAILED(m_File.Status())) return m_File.Status();
  const HRESULT hr = WriteSample(pSample);
  return FAILED(hr) ? FailRun(hr) : S_OK;
}

void CFileWriterSink::EndOfStreamReached() {
  if (FAILED(m_File.Status())) return;
  HRESULT hr = EndFile();
  if (SUCCEEDED(hr)) hr = m_File.Publish();
  if (FAILED(hr)) {
    FailRun(hr);
    return;
  }
  m_hrOutcome = S_OK;
}

HRESULT CFileWriterSink::FailRun(HRESULT hr) {
  m_File.Fail(hr);
  m_File.Discard();
  m_hrOutcome = m_File.Status();
  AbortStream(m_hrOutcome);
  return m_hrOutcome;
}
