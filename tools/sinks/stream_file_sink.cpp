#include "tools/sinks/stream_file_sink.h"

#include <cstdint>
#include <new>
#include <utility>

namespace {

// {c4d83b6e-1f2a-4e97-b053-7a6e9d21c8f4}: never registered; it only answers GetClassID.
const CLSID kClsidStreamFileSink = {
    0xc4d83b6e, 0x1f2a, 0x4e97, {0xb0, 0x53, 0x7a, 0x6e, 0x9d, 0x21, 0xc8, 0xf4}};

}  // namespace

HRESULT CStreamFileSink::Create(LPCWSTR pszPath, CStreamFileSink** ppSink, FileOpener opener) {
  if (pszPath == NULL || *pszPath == L'\0' || !opener) return E_INVALIDARG;
  HRESULT hr = CreateSink(ppSink, std::move(opener));
  if (FAILED(hr)) return hr;
  // CreateSink has already refused a NULL ppSink, so it can be dereferenced here. If opening
  // fails, the caller's one reference is dropped and the pointer cleared, so no half-made sink
  // gets out.
  hr = CallBehindWall([&] { return (*ppSink)->OpenFile(pszPath); });
  if (FAILED(hr)) {
    (*ppSink)->NonDelegatingRelease();
    *ppSink = NULL;
  }
  return hr;
}

HRESULT CStreamFileSink::OpenFile(LPCWSTR pszPath) {
  CAutoLock lock(&m_csStream);
  return m_File.Open(pszPath);
}

CStreamFileSink::CStreamFileSink(FileOpener opener, HRESULT* phr)
    : CRendererSink(TEXT("stream file sink"), kClsidStreamFileSink, phr),
      m_StreamFace(this),
      m_File(std::move(opener)) {}

CStreamFileSink::~CStreamFileSink() { Close(); }

HRESULT CStreamFileSink::Close() {
  CAutoLock lock(&m_csStream);
  if (m_bClosed) return m_hrClose;
  m_bClosed = TRUE;
  // Without an end-of-stream the file is incomplete and is discarded. An earlier write failure is
  // reported in preference to VFW_E_WRONG_STATE, because it tells the caller more.
  if (!m_bStreamEnded) {
    m_File.Discard();
    m_hrClose = FAILED(m_File.Status()) ? m_File.Status() : VFW_E_WRONG_STATE;
  } else {
    m_hrClose = m_File.Publish();
  }
  return m_hrClose;
}

HRESULT CStreamFileSink::WriteStatus() {
  CAutoLock lock(&m_csStream);
  return m_File.Status();
}

HRESULT CStreamFileSink::CheckInputType(const CMediaType* pmt) {
  return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CStreamFileSink::StartStreaming() {
  if (m_bClosed) return VFW_E_WRONG_STATE;
  m_bStreamEnded = FALSE;  // a new run writes the stream again
  return S_OK;
}

HRESULT CStreamFileSink::RenderSample(IMediaSample* pSample) {
  const BYTE* pbData = NULL;
  LONG cbActual = 0;
  HRESULT hr = GetSampleBytes(pSample, &pbData, &cbActual);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME rtStart = 0, rtStop = 0;
  // For a byte stream the start time is the offset in the file.
  const BOOL bPlaced = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop));
  // Refused before the cast below, which would turn a negative start into a huge unsigned offset.
  if (bPlaced && rtStart < 0) return E_INVALIDARG;
  // A start time of 4096 on a 512-byte sample fills bytes 4096 to 4607. GetTime also succeeds when
  // only the stop time is missing, so such a sample is still placed by its start.
  const ULONGLONG ullOffset = bPlaced ? static_cast<ULONGLONG>(rtStart) : m_File.Size();
  hr = m_File.WriteAt(ullOffset, pbData, static_cast<ULONG>(cbActual));
  // Only a failed write aborts the stream; a malformed sample is refused above and the run goes
  // on.
  if (FAILED(hr)) AbortStream(hr);
  return hr;
}

void CStreamFileSink::EndOfStreamReached() { m_bStreamEnded = TRUE; }

HRESULT CStreamFileSink::QueryPinInterface(REFIID riid, void** ppv) {
  if (riid == IID_IStream || riid == IID_ISequentialStream) {
    // IStream derives from ISequentialStream, so one pointer serves both requests.
    return GetInterface(static_cast<IStream*>(&m_StreamFace), ppv);
  }
  return E_NOINTERFACE;
}

// ---- CStreamFace

STDMETHODIMP CStreamFileSink::CStreamFace::QueryInterface(REFIID riid, void** ppv) {
  return m_pSink->InputPin()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CStreamFileSink::CStreamFace::AddRef() {
  // The face has no count of its own: a reference to it is one on the pin, which the base classes
  // pass on to the filter, so the sink outlives its IStream users.
  return m_pSink->InputPin()->AddRef();
}

STDMETHODIMP_(ULONG) CStreamFileSink::CStreamFace::Release() {
  return m_pSink->InputPin()->Release();
}

void CStreamFileSink::WriteLocked(const void* pv, ULONG cb) {
  const HRESULT hr = m_File.WriteAt(m_ullPosition, pv, cb);
  if (FAILED(hr)) {
    AbortStream(hr);
    return;
  }
  m_ullPosition += cb;
}

HRESULT CStreamFileSink::SetSizeLocked(ULONGLONG ullSize) {
  if (m_bClosed) return E_UNEXPECTED;
  const HRESULT hr = m_File.SetSize(ullSize);
  if (FAILED(hr)) AbortStream(hr);
  return hr;
}

STDMETHODIMP CStreamFileSink::CStreamFace::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != NULL) *pcbWritten = 0;
  if (pv == NULL && cb != 0) return E_POINTER;
  {
    CAutoLock lock(&m_pSink->m_csStream);
    // A write after Close is the caller's mistake, not a lost file.
    if (m_pSink->m_bClosed) return E_UNEXPECTED;
    m_pSink->WriteLocked(pv, cb);
  }
  m_pSink->SendPendingAbort();
  // A refused write is answered as taken: a multiplexer that retries it (Wine's does, for ever,
  // at full speed) would never get to the abort. The file is lost all the same: the failure is
  // kept for Commit, WriteStatus and Close, and the graph has its EC_ERRORABORT.
  if (pcbWritten != NULL) *pcbWritten = cb;
  return S_OK;
}

STDMETHODIMP CStreamFileSink::CStreamFace::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                                ULARGE_INTEGER* plibNewPosition) {
  CAutoLock lock(&m_pSink->m_csStream);
  LONGLONG llBase = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      llBase = static_cast<LONGLONG>(m_pSink->m_ullPosition);
      break;
    case STREAM_SEEK_END:
      llBase = static_cast<LONGLONG>(m_pSink->m_File.Size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG llMove = dlibMove.QuadPart;
  // Before the start, or past what a signed 64-bit offset holds, is no position.
  if ((llMove < 0 && llBase + llMove < 0) || (llMove > 0 && llBase > INT64_MAX - llMove)) {
    return STG_E_INVALIDFUNCTION;
  }
  // From position 100 a move of -150 is refused and the position stays 100. The file size is not
  // compared, so a position beyond the end is accepted.
  m_pSink->m_ullPosition = static_cast<ULONGLONG>(llBase + llMove);
  if (plibNewPosition != NULL) plibNewPosition->QuadPart = m_pSink->m_ullPosition;
  return S_OK;
}

STDMETHODIMP CStreamFileSink::CStreamFace::SetSize(ULARGE_INTEGER libNewSize) {
  // The same upper bound as Seek's, so the size still fits the signed arithmetic there. The stream
  // position does not move with the size.
  if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  HRESULT hr = S_OK;
  {
    CAutoLock lock(&m_pSink->m_csStream);
    hr = m_pSink->SetSizeLocked(libNewSize.QuadPart);
  }
  m_pSink->SendPendingAbort();
  return hr;
}

STDMETHODIMP CStreamFileSink::CStreamFace::Commit(DWORD grfCommitFlags) {
  // Writes go straight to the file; the flush to the disk happens when it is published.
  CAutoLock lock(&m_pSink->m_csStream);
  // Lets the writer learn of an earlier failed write here.
  return m_pSink->m_bClosed ? E_UNEXPECTED : m_pSink->m_File.Status();
}
