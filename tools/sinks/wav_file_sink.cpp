#include "tools/sinks/wav_file_sink.h"

#include <cstring>
#include <new>

namespace {

// {8a4e2c15-3b7d-4f61-9e08-c25d7a1b3f46}: never registered; it only answers GetClassID.
const CLSID kClsidWavFileSink = {
    0x8a4e2c15, 0x3b7d, 0x4f61, {0x9e, 0x08, 0xc2, 0x5d, 0x7a, 0x1b, 0x3f, 0x46}};

// The part of WAVEFORMATEX a PCM header carries (cbSize and extra bytes are not written).
const ULONG kPcmFormatBytes = 16;

void PutTag(BYTE* pb, const char (&tag)[5]) { std::memcpy(pb, tag, 4); }

// Lowest byte first: 0x1234 with cb 2 is stored as 34 12. cb must not exceed 4, the width of
// ulValue.
void PutLittleEndian(BYTE* pb, ULONG ulValue, int cb) {
  for (int i = 0; i < cb; ++i) pb[i] = static_cast<BYTE>(ulValue >> (8 * i));
}

// A format this sink can describe in a plain PCM header, with rates that agree with it.
BOOL IsWritablePcm(const WAVEFORMATEX& wfx) {
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) {
    return FALSE;
  }
  if (wfx.wBitsPerSample == 0 || wfx.wBitsPerSample % 8 != 0 || wfx.wBitsPerSample > 32) {
    return FALSE;
  }
  // 16-bit stereo gives a block of 4 bytes, and at 44100 samples per second the byte rate must be
  // 176400. The product is taken in 64 bits so that a large rate cannot wrap into a match.
  const ULONG cbBlock = static_cast<ULONG>(wfx.nChannels) * (wfx.wBitsPerSample / 8);
  return wfx.nBlockAlign == cbBlock &&
         static_cast<ULONGLONG>(wfx.nAvgBytesPerSec) ==
             static_cast<ULONGLONG>(wfx.nSamplesPerSec) * cbBlock;
}

}  // namespace

HRESULT CWavFileSink::Create(LPCWSTR pszPath, CWavFileSink** ppSink, FileOpener opener) {
  if (pszPath == NULL || *pszPath == L'\0' || !opener) return E_INVALIDARG;
  return CreateSink(ppSink, pszPath, std::move(opener));
}

CWavFileSink::CWavFileSink(LPCWSTR pszPath, FileOpener opener, HRESULT* phr)
    : CFileWriterSink(TEXT("wav file sink"), kClsidWavFileSink, pszPath, std::move(opener), phr) {}

DWORD CWavFileSink::ChannelMask(WORD nChannels) {
  switch (nChannels) {
    case 1: return 0x4;    // front centre
    case 2: return 0x3;    // front left, right
    case 3: return 0x7;    // + front centre
    case 4: return 0x33;   // front left, right, back left, right
    case 5: return 0x37;   // + front centre
    case 6: return 0x3F;   // 5.1: + low frequency
    case 7: return 0x70F;  // 6.1: front L R C, LFE, back centre, side L R
    case 8: return 0x63F;  // 7.1: 5.1 + side L R
    default: return 0;
  }
}

ULONG CWavFileSink::BuildHeader(const WAVEFORMATEX& wfx, ULONGLONG cbData,
                                BYTE (&header)[kExtensibleHeaderBytes]) {
  // Players take a plain PCM header as mono or stereo of up to 16 bits; beyond that only the
  // extensible form says which speaker each channel is for.
  const bool bExtensible = wfx.nChannels > 2 || wfx.wBitsPerSample > 16;
  const ULONG cbFormat = bExtensible ? 40 : 16;
  const ULONG cbHeader = 20 + cbFormat + 8;
  const ULONG cbChunk = static_cast<ULONG>(cbData);
  const ULONG cbPad = cbChunk & 1;
  PutTag(header, "RIFF");
  PutLittleEndian(header + 4, cbHeader - 8 + cbChunk + cbPad, 4);
  PutTag(header + 8, "WAVE");
  PutTag(header + 12, "fmt ");
  PutLittleEndian(header + 16, cbFormat, 4);
  PutLittleEndian(header + 20, bExtensible ? WAVE_FORMAT_EXTENSIBLE : wfx.wFormatTag, 2);
  PutLittleEndian(header + 22, wfx.nChannels, 2);
  PutLittleEndian(header + 24, wfx.nSamplesPerSec, 4);
  PutLittleEndian(header + 28, wfx.nAvgBytesPerSec, 4);
  PutLittleEndian(header + 32, wfx.nBlockAlign, 2);
  PutLittleEndian(header + 34, wfx.wBitsPerSample, 2);
  if (bExtensible) {
    // cbSize, the valid bits, the channel mask and the sub-format: PCM's GUID,
    // 00000001-0000-0010-8000-00aa00389b71.
    static const BYTE kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    PutLittleEndian(header + 36, 22, 2);
    PutLittleEndian(header + 38, wfx.wBitsPerSample, 2);
    PutLittleEndian(header + 40, ChannelMask(wfx.nChannels), 4);
    std::memcpy(header + 44, kPcmSubFormat, sizeof(kPcmSubFormat));
  }
  PutTag(header + cbHeader - 8, "data");
  PutLittleEndian(header + cbHeader - 4, cbChunk, 4);
  return cbHeader;
}

HRESULT CWavFileSink::CheckInputType(const CMediaType* pmt) {
  if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
      *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->Format() == NULL ||
      pmt->FormatLength() < kPcmFormatBytes) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  WAVEFORMATEX wfx = {};
  // The format block may be just 16 bytes, shorter than WAVEFORMATEX, so only that part is copied
  // and cbSize stays zero.
  std::memcpy(&wfx, pmt->Format(), kPcmFormatBytes);
  return IsWritablePcm(wfx) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CWavFileSink::SetInputType(const CMediaType* pmt) {
  WAVEFORMATEX wfx = {};
  std::memcpy(&wfx, pmt->Format(), kPcmFormatBytes);
  CAutoLock lock(&m_csStream);
  // A header is written already: the format cannot change under it.
  if (m_File.IsOpen() && std::memcmp(&wfx, &m_wfx, kPcmFormatBytes) != 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_wfx = wfx;
  return S_OK;
}

HRESULT CWavFileSink::BeginFile() {
  if (!IsWritablePcm(m_wfx)) return VFW_E_NOT_CONNECTED;
  m_cbData = 0;
  BYTE header[kExtensibleHeaderBytes];
  const ULONG cbHeader = BuildHeader(m_wfx, 0, header);
  return m_File.Append(header, cbHeader);
}

HRESULT CWavFileSink::WriteSample(IMediaSample* pSample) {
  const BYTE* pbData = NULL;
  LONG cbActual = 0;
  HRESULT hr = GetSampleBytes(pSample, &pbData, &cbActual);
  if (FAILED(hr)) return hr;
  // Checked before the append, so a sample that would pass the limit is refused whole and the
  // count still fits the header's 32-bit field.
  if (m_cbData + static_cast<ULONGLONG>(cbActual) > kMaxDataBytes) {
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  hr = m_File.Append(pbData, static_cast<ULONG>(cbActual));
  if (FAILED(hr)) return hr;
  // Counted only after the append succeeded, because EndFile takes the data size from this.
  m_cbData += static_cast<ULONGLONG>(cbActual);
  return S_OK;
}

HRESULT CWavFileSink::EndFile() {
  if (m_cbData & 1) {
    const BYTE bPad = 0;
    const HRESULT hr = m_File.Append(&bPad, 1);
    if (FAILED(hr)) return hr;
  }
  BYTE header[kExtensibleHeaderBytes];
  const ULONG cbHeader = BuildHeader(m_wfx, m_cbData, header);
  return m_File.WriteAt(0, header, cbHeader);
}
