// CRecordingTraceSink: a host's trace sink for the tests (IQuenVantrelTraceSink). It keeps every
// record it receives, in arrival order, with the thread it arrived on; tests wait on what it
// saw. It can hold its caller at a gate (a sink that blocks) and run an action of the test's on
// each record (a sink that calls the filter back). Thread-safe; not a kit object, so the kit's
// object count does not see it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tests/support/test_timeouts.h"

// A record as the sink received it; the text copied out of the filter's.
struct ReceivedRecord {
  VtTraceRecord record;
  std::wstring strText;
  DWORD dwCallingThreadId;  // the thread the sink was called on
};

class CRecordingTraceSink : public IQuenVantrelTraceSink {
 public:
  typedef std::function<bool(const ReceivedRecord&)> RecordMatch;

  CRecordingTraceSink() = default;
  CRecordingTraceSink(const CRecordingTraceSink&) = delete;
  CRecordingTraceSink& operator=(const CRecordingTraceSink&) = delete;

  // ---- IUnknown (the test owns the object; the count only says who still holds it)
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
  ULONG References() const { return m_cRef.load(); }

  STDMETHODIMP OnTraceRecord(const VtTraceRecord* pRecord) override;

  // ---- scripting
  // From the next record on, the call waits inside the sink until Open (a sink that blocks).
  void Close();
  void Open();
  // Called (outside the sink's own lock) on every record after it is kept.
  void SetAction(std::function<void(const ReceivedRecord&)> action);

  // ---- reading
  std::vector<ReceivedRecord> Records() const;
  std::vector<ReceivedRecord> Records(const RecordMatch& match) const;
  int Count(const RecordMatch& match) const;
  // Calls waiting at the closed gate now.
  int Waiting() const;
  testing::AssertionResult WaitFor(const RecordMatch& match, int nCount = 1,
                                   DWORD dwMs = kGenerousWaitMs) const;
  testing::AssertionResult WaitForWaiting(int nWaiting, DWORD dwMs = kGenerousWaitMs) const;

 private:
  std::atomic<ULONG> m_cRef{0};
  mutable std::mutex m_mutex;               // guards every member below
  mutable std::condition_variable m_changed;
  std::vector<ReceivedRecord> m_records;
  bool m_bClosed = false;
  int m_nWaiting = 0;
  std::function<void(const ReceivedRecord&)> m_action;
};

// Matches records of a category (and, when nPin >= -1, of that pin; -1 is the filter).
CRecordingTraceSink::RecordMatch RecordOf(int nCategory, int nPin = -2);
// One line per record, for failure messages.
std::string DescribeRecords(const std::vector<ReceivedRecord>& records);
