// A host's side of the filter's diagnostics (IQuenVantrelDiagnostics in quenVantrel.h): a trace
// sink that writes each record as one line of text, and the counters of every pin printed as a
// table. What a host team adds to its application to switch the diagnostics on in the field;
// vt_export uses both (--trace FILE, --stats).
//
//   CComRef<IQuenVantrelDiagnostics> diagnostics;   // queried on the filter
//   CTraceLineSink* pSink = CTraceLineSink::Create(pFile);
//   diagnostics->SetTraceSink(pSink, VtTraceLevel::Verbose, VT_TRACE_ALL_CATEGORIES);
//   pSink->Release();                                // the filter keeps its own reference
//   ...
//   PrintPinCounters(pFilter, stdout);
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "quenVantrel.h"

// One line per record: seconds since the sink's first record, the thread that made it, level,
// category, pin ("-" for the filter), text, result and the record's values.
std::string FormatTraceRecord(const VtTraceRecord& record, LONGLONG llOriginUs);
// One pin's counters on one line.
std::string FormatPinCounters(const VtPinCounters& counters);
// Every pin's counters of the filter, one line each, under a heading; E_NOINTERFACE when the
// filter has no diagnostics.
HRESULT PrintPinCounters(IUnknown* pFilter, FILE* pOut);

// A trace sink writing to a FILE the caller keeps open for the sink's life. Called on the
// filter's trace thread only, it still takes a lock of its own around each line, so several
// filters may share one sink. Heap-allocated, reference counted, deleted at the last Release.
class CTraceLineSink : public IQuenVantrelTraceSink {
 public:
  // A sink with one reference for the caller, or NULL when memory runs out.
  static CTraceLineSink* Create(FILE* pFile);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP OnTraceRecord(const VtTraceRecord* pRecord) override;

  // Lines written so far.
  LONGLONG Lines() const { return m_llLines.load(); }

 private:
  explicit CTraceLineSink(FILE* pFile) : m_pFile(pFile) {}
  virtual ~CTraceLineSink() = default;

  std::atomic<ULONG> m_cRef{1};
  std::atomic<LONGLONG> m_llLines{0};
  FILE* const m_pFile;
  std::mutex m_mutex;               // guards the file's lines and m_llOriginUs
  LONGLONG m_llOriginUs = -1;       // the first record's time
};
