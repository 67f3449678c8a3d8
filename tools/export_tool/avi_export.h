// The classic AVI export: a video pin in its VIDEOINFOHEADER form into the platform's AVI
// multiplexer, which writes through the project's multiplexer file sink. One body per target:
// Windows has the multiplexer (Wine's qcap under test), the Linux stand-in has none.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "tools/export_tool/export_plan.h"
#include "tools/sinks/output_file.h"
#include "tools/sinks/stream_file_sink.h"

// Whether this target has an AVI multiplexer.
bool AviExportAvailable();
// The largest file the multiplexer writes whole, 0 for no limit: Wine's writes one RIFF chunk
// and no extended index, so a file past 2 GiB is broken (a reader sees its first part only).
ULONGLONG AviFileLimitBytes();


// Adds a multiplexer and a file sink for pszPath to the graph and connects pVideoPin through
// them, in the only order the multiplexer survives: its interleaving mode before any
// connection, its output before its input. *ppSink gets the sink, whose Close publishes the
// file once the graph has stopped and let go of it. Nothing is connected, and
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) returned, when llFrames frames of the pin's form
// would pass ullLimitBytes (0: no limit); *pcbFile gets the estimate either way. E_NOTIMPL
// where there is no multiplexer.
HRESULT ConnectAviExport(IGraphBuilder* pGraph, IPin* pVideoPin, LPCWSTR pszPath,
                         FileOpener opener, LONGLONG llFrames, ULONGLONG ullLimitBytes,
                         ULONGLONG* pcbFile, CStreamFileSink** ppSink);
