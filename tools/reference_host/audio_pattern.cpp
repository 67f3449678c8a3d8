#include "tools/reference_host/audio_pattern.h"

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.14159265358979323846;
const double kToneAmplitude = 0.25 * 32767.0;
const LONGLONG kPositionCodeFrames = 1LL << 31;

void PutSample(BYTE* p, SHORT nValue) { std::memcpy(p, &nValue, sizeof nValue); }
WORD GetSample(const BYTE* p) {
  WORD w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

WAVEFORMATEX MakePcmFormat(DWORD nSamplesPerSec, WORD nChannels, WORD wBitsPerSample) {
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = nChannels;
  wfx.nSamplesPerSec = nSamplesPerSec;
  wfx.wBitsPerSample = wBitsPerSample;
  wfx.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
  wfx.nAvgBytesPerSec = nSamplesPerSec * wfx.nBlockAlign;
  return wfx;
}

bool IsHostAudioFormat(const WAVEFORMATEX& wfx) {
  return wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.wBitsPerSample == 16 && wfx.nChannels >= 1 &&
         wfx.nChannels <= 8 && wfx.nSamplesPerSec >= 1000 && wfx.nSamplesPerSec <= 384000 &&
         wfx.nBlockAlign == wfx.nChannels * 2 &&
         wfx.nAvgBytesPerSec == wfx.nSamplesPerSec * wfx.nBlockAlign;
}

SHORT PositionCodeSample(LONGLONG llFrame, int nChannel) {
  const ULONGLONG n = static_cast<ULONGLONG>(llFrame);
  const unsigned nBits = (n & 1) ? static_cast<unsigned>((n >> 16) & 0x7FFF) << 1 | 1u
                                 : static_cast<unsigned>(n & 0xFFFE);
  return static_cast<SHORT>(static_cast<WORD>(nBits ^ (static_cast<unsigned>(nChannel & 7) << 13)));
}

void RenderPositionCode(const WAVEFORMATEX& wfx, LONGLONG llFirstFrame, BYTE* pDest,
                        size_t cFrames) {
  for (size_t i = 0; i < cFrames; ++i) {
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      PutSample(pDest, PositionCodeSample(llFirstFrame + static_cast<LONGLONG>(i), c));
      pDest += sizeof(SHORT);
    }
  }
}

void RenderTone(const WAVEFORMATEX& wfx, int nFrequencyHz, LONGLONG llFirstFrame, BYTE* pDest,
                size_t cFrames) {
  const double dStep = 2.0 * kPi * nFrequencyHz / wfx.nSamplesPerSec;
  for (size_t i = 0; i < cFrames; ++i) {
    // The phase from the frame index within the second alone, so it stays exact however far
    // into the stream the chunk lies.
    const LONGLONG llFrame = llFirstFrame + static_cast<LONGLONG>(i);
    const SHORT nValue = static_cast<SHORT>(
        std::lround(kToneAmplitude * std::sin(dStep * (llFrame % wfx.nSamplesPerSec))));
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      PutSample(pDest, nValue);
      pDest += sizeof nValue;
    }
  }
}

HRESULT DecodeAudioPosition(const WAVEFORMATEX& wfx, const BYTE* pData, size_t cbData,
                            LONGLONG* pllFirstFrame) {
  if (pData == nullptr || pllFirstFrame == nullptr) return E_POINTER;
  *pllFirstFrame = 0;
  if (!IsHostAudioFormat(wfx)) return E_INVALIDARG;
  const size_t cFrames = cbData / wfx.nBlockAlign;
  if (cFrames < 3) return E_INVALIDARG;

  // Channel 0 of an even frame and of the odd one after it hold the whole index.
  const size_t nEven = (GetSample(pData) & 1) ? 1 : 0;
  const WORD wEven = GetSample(pData + nEven * wfx.nBlockAlign);
  const WORD wOdd = GetSample(pData + (nEven + 1) * wfx.nBlockAlign);
  const LONGLONG llEven = static_cast<LONGLONG>((wOdd >> 1) & 0x7FFF) << 16 | (wEven & 0xFFFE);
  const LONGLONG llFirst = llEven - static_cast<LONGLONG>(nEven);
  if (llFirst < 0 || llFirst + static_cast<LONGLONG>(cFrames) > kPositionCodeFrames) return E_FAIL;

  const BYTE* p = pData;
  for (size_t i = 0; i < cFrames; ++i) {
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      const SHORT nExpected = PositionCodeSample(llFirst + static_cast<LONGLONG>(i), c);
      if (GetSample(p) != static_cast<WORD>(nExpected)) return E_FAIL;
      p += sizeof(SHORT);
    }
  }
  *pllFirstFrame = llFirst;
  return S_OK;
}
