/*
 * Plays the objects a host hands to the filter and keeps their reference counts by id. A typical
 * call starts a log record, asks the tracker whether the object may be called, takes its turn at
 * any scripted failure, and only then reads or changes the object. Refused and failed calls are
 * logged as well, with the result the caller gets. The scripts sit in the core that the objects
 * share, so a scripted failure hits whichever frame calls next, not a chosen one.
 */
#include "tests/support/fake_host_objects.h"

#include <cstring>
#include <vector>

#include "tests/support/thread_mode.h"

namespace vt_test {

// ---------------------------------------------------------------------------------------------
// CHostObjectTracker

int CHostObjectTracker::Register(const std::string& sDescription, int nRefs, bool bNeedsReference) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.push_back({sDescription, nRefs, bNeedsReference});
  // The size after the push is the new id: the first object gets 1 and sits at index 0. Entries
  // are never erased, so an id stays good for the tracker's lifetime.
  return static_cast<int>(m_entries.size());
}

void CHostObjectTracker::AddRef(int nId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // at() throws for an id that was never handed out, such as 0, where operator[] would read out of
  // bounds.
  m_entries.at(nId - 1).nRefs++;
}

bool CHostObjectTracker::Release(int nId, ULONG* pnRemaining) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry& entry = m_entries.at(nId - 1);
  // A surplus release leaves the count at zero. With one reference, the first call gives true and
  // 0 remaining, the second gives false and 0 remaining plus an error.
  if (entry.nRefs <= 0) {
    m_errors.push_back("Release of " + entry.sDescription + " (#" + std::to_string(nId) +
                       ") without a reference held");
    *pnRemaining = 0;
    return false;
  }
  *pnRemaining = static_cast<ULONG>(--entry.nRefs);
  return true;
}

bool CHostObjectTracker::CheckCallable(int nId, const char* pszMethod) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Entry& entry = m_entries.at(nId - 1);
  // An object registered as needing no reference passes even at a count of zero.
  if (!entry.bNeedsReference || entry.nRefs > 0) return true;
  m_errors.push_back(std::string(pszMethod) + " on " + entry.sDescription + " (#" +
                     std::to_string(nId) + ") after its last Release");
  return false;
}

void CHostObjectTracker::RecordError(const std::string& sError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errors.push_back(sError);
}

std::vector<std::string> CHostObjectTracker::Errors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

int CHostObjectTracker::OutstandingReferences() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int n = 0;
  for (const Entry& entry : m_entries) n += entry.nRefs > 0 ? entry.nRefs : 0;
  return n;
}

std::string CHostObjectTracker::Description(int nId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.at(nId - 1).sDescription;
}

::testing::AssertionResult CHostObjectTracker::VerifyAllReleased() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string sProblems;
  // Recorded errors come first, then one line for each object still referenced, so a single
  // failure message shows both kinds of problem.
  for (const std::string& sError : m_errors) sProblems += "\n  " + sError;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].nRefs > 0) {
      sProblems += "\n  leak: " + m_entries[i].sDescription + " (#" + std::to_string(i + 1) +
                   ") holds " + std::to_string(m_entries[i].nRefs) + " reference(s)";
    }
  }
  if (sProblems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "host object discipline:" << sProblems;
}

// ---------------------------------------------------------------------------------------------
// CFakeObjectBase

HostCall CFakeObjectBase::BeginCall(HostMethod method) const {
  // Thread id, priority and background mode are read here because this runs on the calling thread;
  // the test thread could not find them out later from the log.
  HostCall call;
  call.method = method;
  call.nObject = m_nId;
  call.dwThreadId = GetCurrentThreadId();
  call.nThreadPriority = GetThreadPriority(GetCurrentThread());
  call.nBackgroundMode = CurrentThreadBackgroundMode();
  return call;
}

bool CFakeObjectBase::Callable(HostMethod method) const {
  return m_core.tracker.CheckCallable(m_nId, HostMethodName(method));
}

HRESULT CFakeObjectBase::ReservedCall(int nSlot) const {
  HostCall call = BeginCall(HostMethod::Reserved);
  call.nArg1 = nSlot;
  call.hr = E_NOTIMPL;
  // Description takes and drops the tracker's lock while the message is built, before RecordError
  // takes it again.
  m_core.tracker.RecordError("reserved slot " + std::to_string(nSlot) + " of " +
                             m_core.tracker.Description(m_nId) + " called");
  Record(call);
  return call.hr;
}

ULONG CFakeObjectBase::ReleaseCall() {
  HostCall call = BeginCall(HostMethod::Release);
  ULONG nRemaining = 0;
  const bool bReleased = m_core.tracker.Release(m_nId, &nRemaining);
  call.nResult = static_cast<int>(nRemaining);
  Record(call);
  // Both conditions matter: a surplus release also reports 0 remaining, but returns false, so the
  // hook runs only when a real reference was the last to go.
  if (bReleased && nRemaining == 0) OnFinalRelease();
  return nRemaining;
}

HRESULT CFakeObjectBase::QueryCall(REFIID riid, void** ppv, REFIID own, void* pOwn) {
  HostCall call = BeginCall(HostMethod::QueryInterface);
  call.iid = riid;
  if (ppv == nullptr) {
    call.hr = E_POINTER;
  } else if (!Callable(call.method)) {
    call.hr = E_UNEXPECTED;
  } else {
    // Read before the next line overwrites it, so the log can tell whether the caller had cleared
    // its pointer.
    call.bOutPreset = *ppv == nullptr;
    *ppv = nullptr;
    call.hr = E_NOINTERFACE;
    if (IsEqualGUID(riid, own)) {
      // The pointer handed out carries a reference of its own, as COM requires, so the caller owes
      // one more Release on this same id.
      m_core.tracker.AddRef(m_nId);
      *ppv = pOwn;
      call.hr = S_OK;
      call.nResultObject = m_nId;
    }
  }
  Record(call);
  return call.hr;
}

// ---------------------------------------------------------------------------------------------
// CFakeAudioChunk

CFakeAudioChunk::CFakeAudioChunk(CFakeHostCore& core, int nId, std::vector<BYTE> bytes)
    : CFakeObject(core, nId),
      m_bytes(std::move(bytes)),
      m_cbSize(static_cast<int>(m_bytes.size())) {}

// The lock covers only fetching the pointer. The bytes stay put after that until the last Release
// frees them, so a caller must keep its reference while reading. A refused call returns null,
// though the record still carries the chunk's size.
BYTE* STDMETHODCALLTYPE CFakeAudioChunk::GetData() {
  HostCall call = BeginCall(HostMethod::GetData);
  BYTE* pData = nullptr;
  if (Callable(call.method)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    pData = m_bytes.data();
  }
  call.nResult = m_cbSize;
  Record(call);
  return pData;
}

int STDMETHODCALLTYPE CFakeAudioChunk::GetDataSize() {
  HostCall call = BeginCall(HostMethod::GetDataSize);
  // m_cbSize is const and set at construction, so it needs no lock and does not depend on the
  // bytes still being there.
  call.nResult = Callable(call.method) ? m_cbSize : 0;
  Record(call);
  return call.nResult;
}

void CFakeAudioChunk::OnFinalRelease() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Swapping with an empty temporary gives the buffer back; clear() would keep the allocation, and
  // a late read would go unnoticed.
  std::vector<BYTE>().swap(m_bytes);
}

// ---------------------------------------------------------------------------------------------
// CFakeFrame

CFakeFrame::CFakeFrame(CFakeHostCore& core, int nId, const FrameId& frame)
    : CFakeObject(core, nId), m_frame(frame) {}

// Argument and reference checks come before the script, so a call refused by them does not use up
// a scripted failure. The caller must set cbSize before the call; it is checked here, not filled
// in.
HRESULT STDMETHODCALLTYPE CFakeFrame::GetFrameInfo(FrameInfo* pInfo) {
  HostCall call = BeginCall(HostMethod::GetFrameInfo);
  if (pInfo == nullptr) {
    call.hr = E_POINTER;
  } else if (!Callable(call.method)) {
    call.hr = E_UNEXPECTED;
  } else if (pInfo->cbSize != static_cast<int>(sizeof(FrameInfo))) {
    call.hr = E_INVALIDARG;  // a host cannot tell which record it was given
  } else if (FAILED(call.hr = m_core.infoFailures.Next(pInfo))) {
    // A scripted failure has written what it was scripted to write.
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    pInfo->nWidth = m_frame.nWidth;
    pInfo->nHeight = m_frame.nHeight;
    pInfo->nPixelFormat = m_frame.nPixelFormat;
    call.nWidth = m_frame.nWidth;
    call.nHeight = m_frame.nHeight;
    call.nPixelFormat = m_frame.nPixelFormat;
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeFrame::Resize(int nWidth, int nHeight, int nArg3, int nArg4) {
  HostCall call = BeginCall(HostMethod::Resize);
  call.nWidth = nWidth;
  call.nHeight = nHeight;
  call.nArg1 = nArg3;
  call.nArg2 = nArg4;
  if (!Callable(call.method)) {
    call.hr = E_UNEXPECTED;
  } else if (nWidth <= 0 || nHeight <= 0) {
    call.hr = E_INVALIDARG;
  } else if (FAILED(call.hr = m_core.resizeFailures.Next())) {
    // A scripted failure leaves the frame as it was.
  } else {
    // No pixels are kept, so resizing only changes the numbers that GetFrameInfo reports and
    // CopyTo renders from. The last two arguments are logged and have no other effect.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame.nWidth = nWidth;
    m_frame.nHeight = nHeight;
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeFrame::SetPixelFormat(int nPixelFormat) {
  HostCall call = BeginCall(HostMethod::SetPixelFormat);
  call.nPixelFormat = nPixelFormat;
  if (!Callable(call.method)) {
    call.hr = E_UNEXPECTED;
  } else if (!IsHostPixelFormat(nPixelFormat)) {
    call.hr = E_INVALIDARG;
  } else if (FAILED(call.hr = m_core.formatFailures.Next())) {
    // A scripted failure leaves the frame as it was.
  } else {
    // Takes effect at the next CopyTo, which renders in the new format.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame.nPixelFormat = nPixelFormat;
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeFrame::CopyTo(BYTE* pDest, int cbStride, int nFlag) {
  HostCall call = BeginCall(HostMethod::CopyTo);
  call.pvDest = pDest;
  call.cbStride = cbStride;
  call.nFlag = nFlag;
  if (pDest == nullptr) {
    call.hr = E_POINTER;
  } else if (!Callable(call.method)) {
    call.hr = E_UNEXPECTED;
  } else if (FAILED(call.hr = m_core.copyFailures.Next())) {
    // A scripted failure writes nothing.
  } else {
    FrameId frame;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Size and format are copied together, so a Resize on another thread cannot mix an old width
      // with a new height, and the lock is not held during the slow render.
      frame = m_frame;
    }
    call.nWidth = frame.nWidth;
    call.nHeight = frame.nHeight;
    call.nPixelFormat = frame.nPixelFormat;
    HostFrameLayout layout;
    size_t cbShort = 0;
    if (FAILED(GetHostFrameLayout(frame.nPixelFormat, frame.nWidth, frame.nHeight, cbStride,
                                  &layout))) {
      call.hr = E_INVALIDARG;  // rows would overlap, or the format cannot take the size
    } else if (m_core.shortCopies.Next(&cbShort)) {
      // The whole frame over what the destination holds, of which only the start goes back.
      std::vector<BYTE> rendered(pDest, pDest + layout.cbSpan);
      // The buffer starts as a copy of the destination, so bytes the pattern does not touch go
      // back unchanged. The destination must therefore be readable over the full span, even when
      // little is written.
      RenderFramePattern(frame, rendered.data(), cbStride, nFlag);
      // Capped at the frame's span: with a span of 1000, a limit of 400 writes 400 bytes and a
      // limit of 4000 writes 1000.
      call.cbWritten = cbShort < layout.cbSpan ? cbShort : layout.cbSpan;
      std::memcpy(pDest, rendered.data(), call.cbWritten);
    } else {
      RenderFramePattern(frame, pDest, cbStride, nFlag);
      call.cbWritten = layout.cbSpan;
    }
  }
  Record(call);
  return call.hr;
}

HRESULT STDMETHODCALLTYPE CFakeFrame::Convert() {
  HostCall call = BeginCall(HostMethod::Convert);
  // Convert changes nothing in the frame; its record is what a test can check.
  if (!Callable(call.method)) call.hr = E_UNEXPECTED;
  Record(call);
  return call.hr;
}

// ---------------------------------------------------------------------------------------------
// CCallFailures

void CCallFailures::Fail(HRESULT hr, int nTimes) {
  // Replaces whatever was left of an earlier script rather than adding to it.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hr = hr;
  m_nLeft = nTimes;
}

HRESULT CCallFailures::Next() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // After Fail(E_FAIL, 2), two calls get E_FAIL and the third gets S_OK.
  if (m_nLeft <= 0) return S_OK;
  --m_nLeft;
  return m_hr;
}

void CFrameInfoFailures::Fail(HRESULT hr, int nTimes, int nWidth, int nHeight,
                              int nPixelFormat) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_written.nWidth = nWidth;
  m_written.nHeight = nHeight;
  m_written.nPixelFormat = nPixelFormat;
  // The inner script has its own lock, taken while this one is held. The outer lock keeps the
  // record and the count in step, so a concurrent Next cannot pair a new failure with old values.
  m_failures.Fail(hr, nTimes);
}

HRESULT CFrameInfoFailures::Next(FrameInfo* pInfo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const HRESULT hr = m_failures.Next();
  // A scripted success code such as S_FALSE uses up a turn but writes nothing here.
  if (FAILED(hr)) {
    pInfo->nWidth = m_written.nWidth;
    pInfo->nHeight = m_written.nHeight;
    pInfo->nPixelFormat = m_written.nPixelFormat;
  }
  return hr;
}

void CShortCopies::Shorten(size_t cbWritten, int nTimes, int nWhole) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cbWritten = cbWritten;
  m_nWhole = nWhole;
  m_nLeft = nTimes;
}

bool CShortCopies::Next(size_t* pcbWritten) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Whole copies are used up first. After Shorten(400, 2, 1), the first call is whole, the next
  // two stop at 400 bytes, and later ones are whole again. When the answer is false, *pcbWritten
  // is left untouched.
  if (m_nWhole > 0) {
    --m_nWhole;
    return false;
  }
  if (m_nLeft <= 0) return false;
  --m_nLeft;
  *pcbWritten = m_cbWritten;
  return true;
}

// ---------------------------------------------------------------------------------------------
// CFakeTrackItem

int STDMETHODCALLTYPE CFakeTrackItem::IsExcluded() {
  HostCall call = BeginCall(HostMethod::IsExcluded);
  // A call after the last Release answers 0, and Callable has by then recorded the error.
  call.nResult = Callable(call.method) ? m_nExcluded : 0;
  Record(call);
  return call.nResult;
}

}  // namespace vt_test
