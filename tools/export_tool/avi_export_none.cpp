// The Linux stand-in has no AVI multiplexer.
#include "tools/export_tool/avi_export.h"

bool AviExportAvailable() { return false; }

HRESULT ConnectAviExport(IGraphBuilder* pGraph, IPin* pVideoPin, LPCWSTR pszPath,
                         FileOpener opener, CStreamFileSink** ppSink) {
  if (ppSink != NULL) *ppSink = NULL;
  return E_NOTIMPL;
}
