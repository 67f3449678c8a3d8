// vt_export's diagnostics (--stats, --trace FILE), the reference host's way
// (tools/reference_host/host_diagnostics.h): the trace file is opened once for the whole run and
// every export's filter writes into it; the counters are printed after each export.
#pragma once

#include <cstdio>
#include <string>

#include "baseclasses/streams.h"
#include "tools/reference_host/host_diagnostics.h"

class CExportTrace {
 public:
  CExportTrace() = default;
  ~CExportTrace();
  CExportTrace(const CExportTrace&) = delete;
  CExportTrace& operator=(const CExportTrace&) = delete;

  // Opens strPath for writing (an empty path: no trace); false, with the reason on pOut, when
  // it cannot be opened.
  bool Open(const std::string& strPath, FILE* pOut);
  // Registers the trace sink on the filter (every record), when a trace file is open.
  HRESULT Attach(IUnknown* pFilter) const;

 private:
  FILE* m_pFile = NULL;
  CTraceLineSink* m_pSink = NULL;  // one reference, released before the file closes
};
