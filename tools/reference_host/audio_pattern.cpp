/*
 * Generates 16-bit test audio as a function of the frame index and recovers that index from a
 * chunk's bytes. Each render function has its formula in a per-sample function or inline, so
 * chunks can be made in any order. The decoders work the other way: they derive a candidate first
 * frame from a few samples, then compare the rest of the chunk with what that position predicts.
 * No state is kept between calls.
 */
#include "tools/reference_host/audio_pattern.h"

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.14159265358979323846;
const double kToneAmplitude = 0.25 * 32767.0;
const LONGLONG kPositionCodeFrames = 1LL << 31;
const LONGLONG kTonedCodeFrames = 1LL << 32;
const int kTonedCodeHz = 440;
const double kTonedCodeAmplitude = 0.1 * 32767.0;

// The nibble frame llFrame carries (channel 0): nibble n mod 8 of n, XORed with a pattern of
// its own per place, so the mostly zero high nibbles of small positions do not read the same
// at another alignment.
const unsigned kScramble[8] = {0x5, 0xA, 0x3, 0xC, 0x9, 0x6, 0xF, 0x1};

// Frame 17 (0x11) has n & 7 = 1, so it carries nibble 1 of n, which is 1, XORed with 0xA: 0xB.
unsigned TonedNibble(LONGLONG llFrame) {
  const ULONGLONG n = static_cast<ULONGLONG>(llFrame);
  return (static_cast<unsigned>(n >> (4 * (n & 7))) & 0xF) ^ kScramble[n & 7];
}

// Copies bytes because a BYTE pointer carries no promise of alignment for a 16-bit access.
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

// Frame 0x10004 is even and gives 0x0004; frame 0x10005 is odd and gives (1 << 1) | 1 = 3. On
// channel 1 bit 13 flips, so the first becomes 0x2004. Bit 0 is untouched by the channel, which
// lets the decoder read parity from any sample.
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
    // Reducing the frame modulo the sample rate loses nothing, because a whole number of hertz
    // completes whole cycles in each second.
    const SHORT nValue = static_cast<SHORT>(
        std::lround(kToneAmplitude * std::sin(dStep * (llFrame % wfx.nSamplesPerSec))));
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      PutSample(pDest, nValue);
      pDest += sizeof nValue;
    }
  }
}

// nSamplesPerSec must not be zero. At 48000 Hz, frame 30 has phase 13200, or 0.275 of a cycle, and
// frame 1200 is back at phase 0.
SHORT TonedCodeSample(LONGLONG llFrame, int nChannel, DWORD nSamplesPerSec) {
  // The phase from the frame's place within the tone's period, exact however far in it lies.
  const LONGLONG llPhase = llFrame * kTonedCodeHz % static_cast<LONGLONG>(nSamplesPerSec);
  const double dTone = kTonedCodeAmplitude * std::sin(2.0 * kPi * llPhase / nSamplesPerSec);
  const unsigned nNibble = TonedNibble(llFrame) ^ (static_cast<unsigned>(nChannel) & 0xF);
  const unsigned nTone = static_cast<WORD>(static_cast<SHORT>(std::lround(dTone)));
  // The nibble replaces the tone's 4 low bits, which moves the sample by at most 15 steps.
  return static_cast<SHORT>(static_cast<WORD>((nTone & ~0xFu) | nNibble));
}

void RenderTonedCode(const WAVEFORMATEX& wfx, LONGLONG llFirstFrame, BYTE* pDest,
                     size_t cFrames) {
  for (size_t i = 0; i < cFrames; ++i) {
    const LONGLONG llFrame = llFirstFrame + static_cast<LONGLONG>(i);
    const SHORT nChannel0 = TonedCodeSample(llFrame, 0, wfx.nSamplesPerSec);
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      // Equals TonedCodeSample for channel c as long as c fits in 4 bits, and saves a sine per
      // channel. The 8-channel limit of IsHostAudioFormat keeps it so.
      PutSample(pDest, static_cast<SHORT>(nChannel0 ^ c));
      pDest += sizeof(SHORT);
    }
  }
}

HRESULT DecodeTonedPosition(const WAVEFORMATEX& wfx, const BYTE* pData, size_t cbData,
                            LONGLONG* pllFirstFrame) {
  if (pData == nullptr || pllFirstFrame == nullptr) return E_POINTER;
  *pllFirstFrame = 0;
  if (!IsHostAudioFormat(wfx)) return E_INVALIDARG;
  const size_t cFrames = cbData / wfx.nBlockAlign;
  // The first multiple of 8 lies at most 7 frames in, and 7 + 16 = 23 leaves room for two full
  // runs after it.
  if (cFrames < kMinTonedCodeFrames) return E_INVALIDARG;
  auto nibble = [&](size_t i) { return GetSample(pData + i * wfx.nBlockAlign) & 0xFu; };
  // Each hypothesis of where the first frame lies among eight: the frame at a multiple of 8
  // and the seven after it spell that multiple; every other frame must then agree.
  for (size_t iAligned = 0; iAligned < 8; ++iAligned) {
    // A chunk starting at frame 21 matches at iAligned = 3: frames 24 to 31 carry 8, 1 and then
    // zeros once unscrambled, which spells 0x18 = 24, and 24 - 3 = 21. The nibbles above the
    // lowest are the same for all eight frames, so they can be joined into one number.
    ULONGLONG ullAligned = 0;
    for (unsigned k = 0; k < 8; ++k) {
      ullAligned |= static_cast<ULONGLONG>(nibble(iAligned + k) ^ kScramble[k]) << (4 * k);
    }
    // A wrong alignment often fails here already: the number must be a multiple of 8, and the
    // chunk cannot start before frame 0.
    if ((ullAligned & 7) != 0 || ullAligned < iAligned) continue;
    const LONGLONG llFirst = static_cast<LONGLONG>(ullAligned - iAligned);
    if (llFirst + static_cast<LONGLONG>(cFrames) > kTonedCodeFrames) continue;
    bool bAgrees = true;
    const BYTE* p = pData;
    for (size_t i = 0; i < cFrames && bAgrees; ++i) {
      const WORD wChannel0 = GetSample(p);
      if ((wChannel0 & 0xFu) != TonedNibble(llFirst + static_cast<LONGLONG>(i))) bAgrees = false;
      for (WORD c = 0; c < wfx.nChannels && bAgrees; ++c) {
        // Compares the whole sample, so the tone bits must also match across channels. Channel 0's
        // tone itself is not checked against the sine.
        if (GetSample(p + c * sizeof(SHORT)) != static_cast<WORD>(wChannel0 ^ c)) bAgrees = false;
      }
      p += wfx.nBlockAlign;
    }
    if (bAgrees) {
      *pllFirstFrame = llFirst;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT DecodeAudioPosition(const WAVEFORMATEX& wfx, const BYTE* pData, size_t cbData,
                            LONGLONG* pllFirstFrame) {
  if (pData == nullptr || pllFirstFrame == nullptr) return E_POINTER;
  *pllFirstFrame = 0;
  if (!IsHostAudioFormat(wfx)) return E_INVALIDARG;
  const size_t cFrames = cbData / wfx.nBlockAlign;
  // A chunk starting on an odd frame needs its second and third frames to supply an even-odd pair.
  if (cFrames < 3) return E_INVALIDARG;

  // Channel 0 of an even frame and of the odd one after it hold the whole index.
  const size_t nEven = (GetSample(pData) & 1) ? 1 : 0;
  const WORD wEven = GetSample(pData + nEven * wfx.nBlockAlign);
  const WORD wOdd = GetSample(pData + (nEven + 1) * wfx.nBlockAlign);
  // For a chunk starting at 65541 (0x10005), nEven is 1, wEven is 6 and wOdd is 3. That gives 1 <<
  // 16 | 6 = 65542, less 1 for the skipped odd frame.
  const LONGLONG llEven = static_cast<LONGLONG>((wOdd >> 1) & 0x7FFF) << 16 | (wEven & 0xFFFE);
  const LONGLONG llFirst = llEven - static_cast<LONGLONG>(nEven);
  // An odd first sample followed by a decoded index of 0 would put the start at -1.
  if (llFirst < 0 || llFirst + static_cast<LONGLONG>(cFrames) > kPositionCodeFrames) return E_FAIL;

  const BYTE* p = pData;
  for (size_t i = 0; i < cFrames; ++i) {
    for (WORD c = 0; c < wfx.nChannels; ++c) {
      const SHORT nExpected = PositionCodeSample(llFirst + static_cast<LONGLONG>(i), c);
      // Any mismatch in any channel fails the chunk, and the result stays at the 0 stored above.
      if (GetSample(p) != static_cast<WORD>(nExpected)) return E_FAIL;
      p += sizeof(SHORT);
    }
  }
  *pllFirstFrame = llFirst;
  return S_OK;
}
