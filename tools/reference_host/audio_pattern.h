// The reference host's audio, 16-bit PCM, as pure functions of the sample frame index n (the
// sample's position in the stream from time 0), so any chunk holds the same bytes as the whole.
//
// Position code: every sample says where it is. The value's bit 0 is n's parity; an even frame
// carries bits 1-15 of n in its bits 1-15, an odd frame bits 16-30 of n. Channel c stores that
// value with bits 13-15 flipped by c, so swapped channels show. Any three consecutive frames
// give n back (DecodeAudioPosition), up to 2^31 frames (12 hours at 48 kHz).
//
// Tone: a sine of a given frequency at a quarter of full scale, the same on every channel, for
// listening and for benchmarks that want an ordinary signal.
//
// Toned code: what an export of the default timeline sounds like, a quiet tone (440 Hz at a
// tenth of full scale, -20 dBFS) whose 4 low bits carry the position, far below hearing: frame
// n carries nibble n mod 8 of n (bits 4k..4k+3 for k = n mod 8) XORed with a fixed pattern per
// k, on channel c XORed with c as well, so swapped channels show. Eight frames from a multiple
// of 8 on spell that multiple out; any 23 consecutive frames hold two such runs, so every
// nibble is read twice and a damaged one is refused (DecodeTonedPosition), up to 2^32 frames.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <stddef.h>

// The PCM record of a stream: a frame of nChannels x wBitsPerSample / 8 bytes, the byte rate
// from it. Any layout, also one this host does not produce.
WAVEFORMATEX MakePcmFormat(DWORD nSamplesPerSec, WORD nChannels, WORD wBitsPerSample);

// Whether this host produces audio in the format: 16-bit PCM, 1..8 channels, 1000..384000 Hz,
// with a consistent block size and byte rate.
bool IsHostAudioFormat(const WAVEFORMATEX& wfx);

// The position code's value for frame llFrame, channel nChannel.
SHORT PositionCodeSample(LONGLONG llFrame, int nChannel);

// cFrames whole frames from llFirstFrame on into pDest.
void RenderPositionCode(const WAVEFORMATEX& wfx, LONGLONG llFirstFrame, BYTE* pDest,
                        size_t cFrames);
void RenderTone(const WAVEFORMATEX& wfx, int nFrequencyHz, LONGLONG llFirstFrame, BYTE* pDest,
                size_t cFrames);

// The toned code's value for frame llFrame, channel nChannel, at nSamplesPerSec.
SHORT TonedCodeSample(LONGLONG llFrame, int nChannel, DWORD nSamplesPerSec);
void RenderTonedCode(const WAVEFORMATEX& wfx, LONGLONG llFirstFrame, BYTE* pDest,
                     size_t cFrames);
// The frames the toned code needs to say where it is.
inline constexpr size_t kMinTonedCodeFrames = 23;
// As DecodeAudioPosition for the toned code: E_INVALIDARG for fewer than kMinTonedCodeFrames.
HRESULT DecodeTonedPosition(const WAVEFORMATEX& wfx, const BYTE* pData, size_t cbData,
                            LONGLONG* pllFirstFrame);

// The frame index of the first frame in cbData bytes of position-coded PCM, after checking that
// every whole frame in the buffer follows on. E_POINTER; E_INVALIDARG for a format the host does
// not produce or fewer than three frames; E_FAIL when the bytes are not the code.
HRESULT DecodeAudioPosition(const WAVEFORMATEX& wfx, const BYTE* pData, size_t cbData,
                            LONGLONG* pllFirstFrame);
