/*
 * Keeps one trace file and one sink on it for the whole run; Open has to succeed before Attach can
 * register that sink on a filter.
 */
#include "tools/export_tool/export_diagnostics.h"

#include <cerrno>
#include <cstring>

CExportTrace::~CExportTrace() {
  // The filters have let go of the sink by now: they are released before the tool ends.
  if (m_pSink != NULL) m_pSink->Release();
  if (m_pFile != NULL) std::fclose(m_pFile);
}

bool CExportTrace::Open(const std::string& strPath, FILE* pOut) {
  if (strPath.empty()) return true;
  m_pFile = std::fopen(strPath.c_str(), "w");
  if (m_pFile == NULL) {
    std::fprintf(pOut, "vt_export: cannot write the trace to %s: %s\n", strPath.c_str(),
                 std::strerror(errno));
    // The file stays open on this path; the destructor closes it.
    return false;
  }
  m_pSink = CTraceLineSink::Create(m_pFile);
  if (m_pSink == NULL) {
    std::fprintf(pOut, "vt_export: no memory for the trace\n");
    return false;
  }
  return true;
}

HRESULT CExportTrace::Attach(IUnknown* pFilter) const {
  // S_FALSE is a success code, so running without a trace does not look like a failure to a caller
  // testing FAILED.
  if (m_pSink == NULL) return S_FALSE;
  CComRef<IQuenVantrelDiagnostics> pDiagnostics;
  const HRESULT hr = pFilter->QueryInterface(IID_IQuenVantrelDiagnostics,
                                             reinterpret_cast<void**>(&pDiagnostics));
  // A query that succeeds but yields no pointer is reported as E_NOINTERFACE.
  if (FAILED(hr) || !pDiagnostics) return FAILED(hr) ? hr : E_NOINTERFACE;
  return pDiagnostics->SetTraceSink(m_pSink, VtTraceLevel::Verbose, VT_TRACE_ALL_CATEGORIES);
}
