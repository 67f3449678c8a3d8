/*
 * Turns calls on the fake host into records a test can search, count, wait for and print. Worker
 * threads append under one mutex, and readers get copies, so what a test holds does not change
 * while the workers go on. Queries and the wait share matchers, plain predicates over one record.
 * A matcher runs with that mutex held, so it must not call back into the same log.
 */
#include "tests/support/fake_host_log.h"

#include <chrono>
#include <cstddef>
#include <sstream>

namespace vt_test {

const char* HostMethodName(HostMethod method) {
  switch (method) {
    case HostMethod::Reserved: return "Reserved";
    case HostMethod::Release: return "Release";
    case HostMethod::QueryInterface: return "QueryInterface";
    case HostMethod::GetStreamCount: return "GetStreamCount";
    case HostMethod::GetStreamInfo: return "GetStreamInfo";
    case HostMethod::GetDuration: return "GetDuration";
    case HostMethod::GetAudio: return "GetAudio";
    case HostMethod::GetVideoFrame: return "GetVideoFrame";
    case HostMethod::GetData: return "GetData";
    case HostMethod::GetDataSize: return "GetDataSize";
    case HostMethod::GetFrameInfo: return "GetFrameInfo";
    case HostMethod::Resize: return "Resize";
    case HostMethod::SetPixelFormat: return "SetPixelFormat";
    case HostMethod::CopyTo: return "CopyTo";
    case HostMethod::Convert: return "Convert";
    case HostMethod::IsStreamSelected: return "IsStreamSelected";
    case HostMethod::GetCount: return "GetCount";
    case HostMethod::GetItem: return "GetItem";
    case HostMethod::IsExcluded: return "IsExcluded";
    case HostMethod::BeginPreview: return "BeginPreview";
    case HostMethod::EndPreview: return "EndPreview";
    case HostMethod::GetFrameAtTime: return "GetFrameAtTime";
    case HostMethod::BeginExport: return "BeginExport";
    case HostMethod::EndExport: return "EndExport";
    case HostMethod::GetExportFrame: return "GetExportFrame";
    case HostMethod::GetQueuedFrame: return "GetQueuedFrame";
  }
  // Reached only by a value outside the enumerators. Without a default label, a compiler that
  // warns about unhandled enumerators can report a new one.
  return "?";
}

bool IsFetch(HostMethod method) {
  return method == HostMethod::GetAudio || method == HostMethod::GetVideoFrame ||
         method == HostMethod::GetFrameAtTime || method == HostMethod::GetExportFrame ||
         method == HostMethod::GetQueuedFrame;
}

std::string HostCall::Describe() const {
  std::ostringstream out;
  out << HostMethodName(method) << " on #" << nObject << " stream " << nStream << " time "
      << llTime << " size " << nWidth << "x" << nHeight << " args " << nArg1 << "," << nArg2;
  if (method == HostMethod::CopyTo) out << " stride " << cbStride << " flag " << nFlag;
  if (method == HostMethod::SetPixelFormat) out << " format " << nPixelFormat;
  // The hex setting sticks to the stream, so it is undone before the decimal fields that follow.
  // E_POINTER prints as 0x80004003.
  out << " -> 0x" << std::hex << static_cast<ULONG>(hr) << std::dec << " result " << nResult
      << " object #" << nResultObject << " thread " << dwThreadId << " priority "
      << nThreadPriority;
  return out.str();
}

HostCallMatch CallTo(HostMethod method) {
  // Captured by value, since the matcher outlives this call.
  return [method](const HostCall& call) { return call.method == method; };
}

HostCallMatch CallTo(HostMethod method, int nStream) {
  return [method, nStream](const HostCall& call) {
    return call.method == method && call.nStream == nStream;
  };
}

void CHostCallLog::Append(const HostCall& call) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
  }
  // Notified after the lock is dropped, so a woken waiter need not block on it at once.
  m_changed.notify_all();
}

// Indexes taken from Size() before a Clear no longer fit: CallsFrom(5) stays empty until more than
// five new calls are logged.
void CHostCallLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

std::vector<HostCall> CHostCallLog::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

size_t CHostCallLog::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls.size();
}

std::vector<HostCall> CHostCallLog::CallsFrom(size_t nFirst) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Past the end, the iterator arithmetic below would be undefined.
  if (nFirst >= m_calls.size()) return std::vector<HostCall>();
  return std::vector<HostCall>(m_calls.begin() + static_cast<std::ptrdiff_t>(nFirst),
                               m_calls.end());
}

std::vector<HostCall> CHostCallLog::Calls(const HostCallMatch& match) const {
  std::vector<HostCall> result;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const HostCall& call : m_calls) {
    if (match(call)) result.push_back(call);
  }
  return result;
}

// The caller holds m_mutex. Locking here again would break Count and WaitFor, because std::mutex
// is not recursive.
int CHostCallLog::CountLocked(const HostCallMatch& match) const {
  int n = 0;
  for (const HostCall& call : m_calls) {
    if (match(call)) ++n;
  }
  return n;
}

int CHostCallLog::Count(const HostCallMatch& match) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return CountLocked(match);
}

bool CHostCallLog::WaitFor(const HostCallMatch& match, int nCount, DWORD dwTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Each wake-up recounts the whole log, so calls made before the wait count too and may satisfy
  // it at once. At the time-out the condition is tested one last time.
  return m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                            [&] { return CountLocked(match) >= nCount; });
}

std::string CHostCallLog::Dump() const {
  std::string text;
  // Formats a copy, so workers can append meanwhile.
  for (const HostCall& call : Calls()) text += call.Describe() + "\n";
  return text;
}

}  // namespace vt_test
