// CWavFileSink: writes PCM audio (MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx with
// WAVE_FORMAT_PCM) into a RIFF WAVE file: a 44-byte header whose sizes are patched at the end,
// then the samples' bytes in arrival order. RIFF sizes are 32-bit, so a stream that would pass
// kMaxDataBytes is refused with HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) and loses its file.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "tools/sinks/file_writer_sink.h"

class CWavFileSink : public CFileWriterSink {
 public:
  // A plain PCM header (one or two channels of up to 16 bits); more channels, or more bits,
  // take WAVE_FORMAT_EXTENSIBLE with a channel mask, whose header is longer.
  static constexpr ULONG kHeaderBytes = 44;
  static constexpr ULONG kExtensibleHeaderBytes = 68;
  // The RIFF size field (file size - 8) must hold the header's 60 + data + pad byte.
  static constexpr ULONGLONG kMaxDataBytes = 0xFFFFFFFFull - 60 - 1;

  // A new sink writing to pszPath, with one reference for the caller. The opener makes the
  // file (a test passes one that fails).
  static HRESULT Create(LPCWSTR pszPath, CWavFileSink** ppSink,
                        FileOpener opener = OpenPlatformFile);

  // The header for a PCM format and a data length (no pad byte counted); returns its length,
  // kHeaderBytes or kExtensibleHeaderBytes.
  static ULONG BuildHeader(const WAVEFORMATEX& wfx, ULONGLONG cbData,
                           BYTE (&header)[kExtensibleHeaderBytes]);
  // The speakers a stream of nChannels plays on, in WAVEFORMATEXTENSIBLE's mask: the usual
  // layouts (3.0, quad, 5.0, 5.1, 6.1, 7.1); 0 for a count without one.
  static DWORD ChannelMask(WORD nChannels);

 private:
  friend class CRendererSink;  // CreateSink

  CWavFileSink(LPCWSTR pszPath, FileOpener opener, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT SetInputType(const CMediaType* pmt) override;
  HRESULT BeginFile() override;
  HRESULT WriteSample(IMediaSample* pSample) override;
  HRESULT EndFile() override;

  WAVEFORMATEX m_wfx = {};  // the connection's format; under m_csFilter and m_csStream
  ULONGLONG m_cbData = 0;   // data bytes written this run; under m_csStream
};
