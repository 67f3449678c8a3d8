// Linux stand-in: the second video format block and its flags.
#pragma once

#include <amvideo.h>

// Extends the basic video format block with interlacing, copy protection and picture aspect ratio.
// The interlace flags mix single bits with two-bit fields, so a field is masked before it is
// compared.
enum AMINTERLACE {
  AMINTERLACE_IsInterlaced = 0x00000001,
  AMINTERLACE_1FieldPerSample = 0x00000002,
  AMINTERLACE_Field1First = 0x00000004,
  AMINTERLACE_UNUSED = 0x00000008,
  AMINTERLACE_FieldPatternMask = 0x00000030,
  AMINTERLACE_FieldPatField1Only = 0x00000000,
  AMINTERLACE_FieldPatField2Only = 0x00000010,
  AMINTERLACE_FieldPatBothRegular = 0x00000020,
  AMINTERLACE_FieldPatBothIrregular = 0x00000030,
  // Two-bit field: 0xc0 masks it out, and since BobOnly is 0 it can be recognised only by
  // comparing the masked value, not by testing a bit.
  AMINTERLACE_DisplayModeMask = 0x000000c0,
  AMINTERLACE_DisplayModeBobOnly = 0x00000000,
  AMINTERLACE_DisplayModeWeaveOnly = 0x00000040,
  AMINTERLACE_DisplayModeBobOrWeave = 0x00000080
};

enum AMCOPYPROTECT { AMCOPYPROTECT_RestrictDuplication = 0x00000001 };

#define AMCONTROL_USED 0x00000001
#define AMCONTROL_PAD_TO_4x3 0x00000002
#define AMCONTROL_PAD_TO_16x9 0x00000004
#define AMCONTROL_COLORINFO_PRESENT 0x00000080

typedef struct tagVIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  // Both names share the same four bytes, so a value stored through one is read through the other.
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");
// The rectangles, rates and frame time take 48 bytes, the six DWORDs after them 24, which puts the
// header at 72; its 40 bytes make 112.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 header offset");
