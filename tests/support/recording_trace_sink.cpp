/*
 * Keeps every trace record with its text and calling thread, and can hold the call at a gate
 * before letting it return. One mutex guards the state, and one condition variable signals new
 * records, changes in the waiting count and the gate's opening. A record is stored before its call
 * waits, so a test can close the gate, wait for the record or the count, look around and then open
 * it. The test's action runs last, with the mutex released.
 */
#include "tests/support/recording_trace_sink.h"

#include <chrono>
#include <sstream>

STDMETHODIMP CRecordingTraceSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IQuenVantrelTraceSink)) {
    *ppv = static_cast<IQuenVantrelTraceSink*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP CRecordingTraceSink::OnTraceRecord(const VtTraceRecord* pRecord) {
  ReceivedRecord received;
  received.record = *pRecord;
  // A std::wstring must not be built from a null pointer, so a missing text gets a visible
  // substitute.
  received.strText = pRecord->pszText != NULL ? pRecord->pszText : L"(null)";
  received.record.pszText = NULL;  // the copy above is what stays valid
  received.dwCallingThreadId = GetCurrentThreadId();
  std::function<void(const ReceivedRecord&)> action;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_records.push_back(received);
    // Every call is counted, but with the gate open the wait below returns without releasing the
    // mutex and the count drops again, so an unheld call never shows in Waiting.
    ++m_nWaiting;
    m_changed.notify_all();
    // The predicate is tested again after each wake-up, so notifications meant for others do not
    // let the call through.
    m_changed.wait(lock, [this] { return !m_bClosed; });
    --m_nWaiting;
    m_changed.notify_all();
    // Copied under the lock and run without it, so the action may use this sink or cause another
    // record without deadlocking. Being read after the gate, it may also be set while the call is
    // held.
    action = m_action;
  }
  if (action) action(received);
  return S_OK;
}

// Nobody is notified, because closing the gate satisfies no wait.
void CRecordingTraceSink::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bClosed = true;
}

void CRecordingTraceSink::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bClosed = false;
  m_changed.notify_all();
}

void CRecordingTraceSink::SetAction(std::function<void(const ReceivedRecord&)> action) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_action = std::move(action);
}

std::vector<ReceivedRecord> CRecordingTraceSink::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

// Works on a snapshot, so match runs without the mutex, unlike in WaitFor.
std::vector<ReceivedRecord> CRecordingTraceSink::Records(const RecordMatch& match) const {
  std::vector<ReceivedRecord> matching;
  for (const ReceivedRecord& r : Records()) {
    if (match(r)) matching.push_back(r);
  }
  return matching;
}

int CRecordingTraceSink::Count(const RecordMatch& match) const {
  return static_cast<int>(Records(match).size());
}

int CRecordingTraceSink::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nWaiting;
}

// Records already stored count too, and nCount is a minimum: with 3 matches kept, a wait for 2
// succeeds at once. match runs with the mutex held and must not call the sink.
testing::AssertionResult CRecordingTraceSink::WaitFor(const RecordMatch& match, int nCount,
                                                      DWORD dwMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto seen = [&] {
    int n = 0;
    for (const ReceivedRecord& r : m_records) n += match(r) ? 1 : 0;
    return n;
  };
  if (m_changed.wait_for(lock, std::chrono::milliseconds(dwMs), [&] { return seen() >= nCount; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << seen() << " of " << nCount << " records after " << dwMs
                                     << " ms; received:\n" << DescribeRecords(m_records);
}

testing::AssertionResult CRecordingTraceSink::WaitForWaiting(int nWaiting, DWORD dwMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                         [&] { return m_nWaiting >= nWaiting; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << m_nWaiting << " calls waiting, not " << nWaiting;
}

// RecordOf(4) leaves nPin at -2 and takes any pin; RecordOf(4, -1) takes only the filter's own
// records.
CRecordingTraceSink::RecordMatch RecordOf(int nCategory, int nPin) {
  return [nCategory, nPin](const ReceivedRecord& r) {
    return r.record.nCategory == nCategory && (nPin < -1 || r.record.nPin == nPin);
  };
}

std::string DescribeRecords(const std::vector<ReceivedRecord>& records) {
  std::ostringstream os;
  for (const ReceivedRecord& r : records) {
    // The cast prints a failure such as E_FAIL as 0x80004005, and std::dec keeps the arguments
    // after it from coming out in hex.
    os << "  pin " << r.record.nPin << " cat " << r.record.nCategory << " lvl "
       << r.record.nLevel << " hr 0x" << std::hex << static_cast<ULONG>(r.record.hr) << std::dec
       << " [" << r.record.llArg[0] << " " << r.record.llArg[1] << " " << r.record.llArg[2]
       << "] ";
    // Characters beyond ASCII become question marks, since the stream is narrow.
    for (wchar_t c : r.strText) os << static_cast<char>(c < 128 ? c : '?');
    os << "\n";
  }
  return os.str();
}
