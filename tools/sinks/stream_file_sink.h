// CStreamFileSink: the file end of a multiplexer (MEDIATYPE_Stream, any subtype). The
// multiplexer writes through IStream on the input pin, seeking back to patch its headers and
// index; samples, when a peer sends them, are written at the byte offset their start time
// gives (or after the last byte when untimed).
//
// A multiplexer writes its index in its own Stop, and a graph stops its renderers first, so the
// file stays open across Stop: it is created with the sink, and Close (or the destructor)
// publishes it under its final name when the stream reached its end-of-stream and every write
// succeeded; otherwise the temporary file is deleted.
//
// A write that fails loses the file and aborts the stream (EC_ERRORABORT), but IStream::Write
// still answers it as taken: a multiplexer that retries a refused write would spin for ever.
// Commit, WriteStatus and Close report the failure.
//
// Locks: as CRendererSink; IStream calls come on the multiplexer's threads and take m_csStream,
// which also guards the file and the stream position.
#pragma once

#include <objbase.h>

#include "tools/sinks/output_file.h"
#include "tools/sinks/renderer_sink.h"

class CStreamFileSink : public CRendererSink {
 public:
  // A new sink whose temporary file exists once this returns S_OK, with one reference for the
  // caller.
  static HRESULT Create(LPCWSTR pszPath, CStreamFileSink** ppSink,
                        FileOpener opener = OpenPlatformFile);
  ~CStreamFileSink() override;

  // Publishes or deletes the file, once; later calls give the same answer. S_OK: published.
  // VFW_E_WRONG_STATE: no end-of-stream arrived. Otherwise the first write's failure.
  HRESULT Close();
  HRESULT WriteStatus();  // S_OK, or the first failed write

 private:
  friend class CRendererSink;  // CreateSink

  class CStreamFace : public IStream {
   public:
    explicit CStreamFace(CStreamFileSink* pSink) : m_pSink(pSink) {}
    // The pin's identity and reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                      ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
      return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
      return E_NOTIMPL;
    }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

   private:
    CStreamFileSink* const m_pSink;
  };

  CStreamFileSink(FileOpener opener, HRESULT* phr);
  HRESULT OpenFile(LPCWSTR pszPath);
  // IStream's writes, on an open sink; a failure aborts the stream and stays in the file's
  // status (a write answers it as taken).
  void WriteLocked(const void* pv, ULONG cb);
  HRESULT SetSizeLocked(ULONGLONG ullSize);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT RenderSample(IMediaSample* pSample) override;
  void EndOfStreamReached() override;
  HRESULT QueryPinInterface(REFIID riid, void** ppv) override;

  CStreamFace m_StreamFace;
  CStagedFile m_File;                // under m_csStream
  ULONGLONG m_ullPosition = 0;       // IStream's position; under m_csStream
  BOOL m_bStreamEnded = FALSE;       // an end-of-stream took effect; under m_csStream
  BOOL m_bClosed = FALSE;            // under m_csStream
  HRESULT m_hrClose = S_OK;          // Close's answer once m_bClosed; under m_csStream
};
