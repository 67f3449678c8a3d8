// The fake host's call log: every call the filter makes on a host object, with its arguments,
// the result the fake gave, and the calling thread and its priority. Queryable and waitable
// from the test thread while workers append.

#ifndef VT_TESTS_SUPPORT_FAKE_HOST_LOG_H
#define VT_TESTS_SUPPORT_FAKE_HOST_LOG_H

#include <windows.h>
#include <mmreg.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quenVantrel.h"

namespace vt_test {

// Long enough for a loaded machine under a sanitizer or Wine; only a failing test waits it out.
constexpr DWORD kHostWaitMs = 10000;

enum class HostMethod {
  Reserved,            // a reserved slot: never called by a correct filter
  Release,
  QueryInterface,
  GetStreamCount,
  GetStreamInfo,
  GetDuration,
  GetAudio,
  GetVideoFrame,
  GetData,
  GetDataSize,
  GetFrameInfo,
  Resize,
  SetPixelFormat,
  CopyTo,
  Convert,
  IsStreamSelected,
  GetCount,
  GetItem,
  IsExcluded,
  BeginPreview,
  EndPreview,
  GetFrameAtTime,
  BeginExport,
  EndExport,
  GetExportFrame,
  GetQueuedFrame,
};

const char* HostMethodName(HostMethod method);

// Whether the method is one of the five fetches (audio chunk or frame).
bool IsFetch(HostMethod method);

// One call. Fields a method does not take stay at their defaults.
struct HostCall {
  HostMethod method = HostMethod::Reserved;
  int nObject = 0;           // the object called: 0 the source or its faces, else a handed-out id
  HRESULT hr = S_OK;         // what the fake returned (int and pointer results: S_OK)
  int nResult = 0;           // int results (GetDataSize, IsStreamSelected, GetCount, IsExcluded)
  int nResultObject = 0;     // id of the object handed out, 0 for none

  int nStream = -1;          // stream index, item index or the queried face's kind
  LONGLONG llTime = 0;       // position in ms (GetAudio, GetVideoFrame) or 100-ns time
  int nDurationMs = 0;       // GetAudio
  int nWidth = 0;            // fetches and Resize
  int nHeight = 0;
  int nArg1 = 0;             // BeginPreview/EndPreview/BeginExport arg; Resize's 3rd;
  int nArg2 = 0;             //   GetQueuedFrame's 2nd and 3rd; Resize's 4th
  int nAspectX = 0;          // GetExportFrame
  int nAspectY = 0;
  int nPixelFormat = 0;      // SetPixelFormat
  int cbStride = 0;          // CopyTo
  int nFlag = 0;             // CopyTo
  const void* pvDest = nullptr;  // CopyTo destination
  size_t cbWritten = 0;      // CopyTo: from the destination to the end of the last byte written
  WAVEFORMATEX wfx = {};     // GetAudio: the format asked for
  bool bOutPreset = true;    // the out pointer (or record) was preset to NULL (or zeroed)
  IID iid = {};              // QueryInterface

  DWORD dwThreadId = 0;
  int nThreadPriority = 0;   // GetThreadPriority(GetCurrentThread()) during the call
  int nBackgroundMode = -1;  // the thread's background mode during the call; -1: not known

  std::string Describe() const;
};

typedef std::function<bool(const HostCall&)> HostCallMatch;

HostCallMatch CallTo(HostMethod method);
HostCallMatch CallTo(HostMethod method, int nStream);

class CHostCallLog {
 public:
  void Append(const HostCall& call);
  void Clear();

  std::vector<HostCall> Calls() const;
  std::vector<HostCall> Calls(const HostCallMatch& match) const;
  // How many calls there are, and those from index nFirst on: a test that follows a long run
  // reads only what came since it last looked.
  size_t Size() const;
  std::vector<HostCall> CallsFrom(size_t nFirst) const;
  int Count(const HostCallMatch& match) const;

  // Waits until at least nCount calls match. False after the time-out.
  bool WaitFor(const HostCallMatch& match, int nCount = 1, DWORD dwTimeoutMs = kHostWaitMs) const;

  // Every call, one a line, for failure messages.
  std::string Dump() const;

 private:
  int CountLocked(const HostCallMatch& match) const;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;  // signalled on every Append
  std::vector<HostCall> m_calls;              // under m_mutex
};

}  // namespace vt_test

#endif  // VT_TESTS_SUPPORT_FAKE_HOST_LOG_H
