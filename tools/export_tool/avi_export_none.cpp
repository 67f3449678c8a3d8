// The Linux stand-in has no AVI multiplexer.
#include "tools/export_tool/avi_export.h"

bool AviExportAvailable() { return false; }

ULONGLONG AviFileLimitBytes() { return 0; }

HRESULT ConnectAviExport(IGraphBuilder* pGraph, IPin* pVideoPin, LPCWSTR pszPath,
                         FileOpener opener, LONGLONG llFrames, ULONGLONG ullLimitBytes,
                         ULONGLONG* pcbFile, CStreamFileSink** ppSink) {
  // Both results are cleared before the refusal, so a caller that reads them anyway finds no sink
  // and an estimate of zero; either pointer may be null.
  if (ppSink != NULL) *ppSink = NULL;
  if (pcbFile != NULL) *pcbFile = 0;
  return E_NOTIMPL;
}
