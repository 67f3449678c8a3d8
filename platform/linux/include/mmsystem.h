// Linux stand-in: the multimedia timer and the wave format header.
#pragma once

#include <windows.h>

typedef UINT MMRESULT;
typedef DWORD FOURCC;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

#define MAKEFOURCC(ch0, ch1, ch2, ch3)                                      \
  ((DWORD)(BYTE)(ch0) | ((DWORD)(BYTE)(ch1) << 8) | ((DWORD)(BYTE)(ch2) << 16) | \
   ((DWORD)(BYTE)(ch3) << 24))
#define mmioFOURCC(ch0, ch1, ch2, ch3) MAKEFOURCC(ch0, ch1, ch2, ch3)

#define WAVE_FORMAT_PCM 1

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes, packed");
#endif

EXTERN_C_START
// Milliseconds of a monotonic clock.
DWORD WINAPI timeGetTime(void);
// The clock is always fine-grained here: these only check their argument.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);
EXTERN_C_END
