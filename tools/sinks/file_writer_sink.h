// CFileWriterSink: a renderer sink that writes its stream into one file. Each run (Pause from
// Stopped) writes the whole file anew under a temporary name beside the final one; the
// end-of-stream finishes and publishes it under the final name. A Stop before the end, a failed
// write or a sample the subclass cannot write loses the temporary file, so the final name only
// ever holds a complete stream. After a failure the sink refuses every later sample with that
// failure and sends EC_ERRORABORT once.
//
// Locks: as CRendererSink; the file and the outcome are under m_csStream.
#pragma once

#include <string>

#include "tools/sinks/output_file.h"
#include "tools/sinks/renderer_sink.h"

class CFileWriterSink : public CRendererSink {
 public:
  // S_OK: the last run's file was published. S_FALSE: no run has finished (none yet, one in
  // progress, or stopped before its end). A failure: the first of that run (a write, a refused
  // sample, the final rename); no file was published.
  HRESULT Outcome();
  LPCWSTR Path() const { return m_strPath.c_str(); }

 protected:
  CFileWriterSink(LPCTSTR pName, REFCLSID clsid, LPCWSTR pszPath, FileOpener opener,
                  HRESULT* phr);

  // ---- what a subclass fills in, all under m_csStream (see CRendererSink)
  // The file is open and empty: write what comes before the first sample (a header).
  virtual HRESULT BeginFile() = 0;
  // One sample the pin accepted. A failure loses the file.
  virtual HRESULT WriteSample(IMediaSample* pSample) = 0;
  // The stream ended: complete the file (patch sizes) before it is published.
  virtual HRESULT EndFile() = 0;

  CStagedFile m_File;  // under m_csStream

 private:
  HRESULT StartStreaming() final;
  void StopStreaming(BOOL bCompleted) final;
  HRESULT RenderSample(IMediaSample* pSample) final;
  void EndOfStreamReached() final;
  HRESULT FailRun(HRESULT hr);

  const std::wstring m_strPath;
  HRESULT m_hrOutcome = S_FALSE;  // under m_csStream
};
