/*
 * Builds DirectShow video media types from small shape records, so that a test can state only what
 * matters to it. A shape starts in Yv12, may pass through the With functions and Cut, and ends in
 * VideoType, which lays out the format block. Those helpers take the shape by value and return the
 * changed copy, so calls nest and a shared shape stays as it was.
 */
#include "tests/sinks/video_types.h"

#include <dvdmedia.h>

VideoShape Yv12(BOOL bVih2, LONG biWidth, LONG biHeight, REFERENCE_TIME rtAvgTimePerFrame) {
  return {bVih2, MEDIASUBTYPE_YV12, biWidth, biHeight, rtAvgTimePerFrame, {0, 0, 0, 0}, 0, 0, 0};
}

CMediaType VideoType(const VideoShape& shape) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&shape.subtype);
  BITMAPINFOHEADER bmi = {};
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = shape.biWidth;
  bmi.biHeight = shape.biHeight;
  bmi.biPlanes = 1;
  bmi.biBitCount = 12;
  // For a FOURCC subtype such as YV12, the GUID's first field is the FOURCC itself.
  bmi.biCompression = shape.subtype.Data1;
  // A multiplexer sizes its chunks by it.
  bmi.biSizeImage = static_cast<DWORD>(shape.biWidth * (shape.biHeight < 0 ? -shape.biHeight
                                                                           : shape.biHeight) *
                                       3 / 2);
  if (shape.bVih2) {
    VIDEOINFOHEADER2 vih = {};
    vih.rcSource = shape.rcSource;
    vih.AvgTimePerFrame = shape.rtAvgTimePerFrame;
    vih.dwPictAspectRatioX = shape.dwAspectX;
    vih.dwPictAspectRatioY = shape.dwAspectY;
    vih.bmiHeader = bmi;
    mt.SetFormatType(&FORMAT_VideoInfo2);
    // The format type still names the whole structure while the block is shorter. The cut must not
    // exceed the structure's size, or the unsigned difference wraps.
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih) - shape.cbFormatCut);
  } else {
    // This header has no aspect fields, so the shape's dwAspectX and dwAspectY are dropped here.
    VIDEOINFOHEADER vih = {};
    vih.rcSource = shape.rcSource;
    vih.AvgTimePerFrame = shape.rtAvgTimePerFrame;
    vih.bmiHeader = bmi;
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih) - shape.cbFormatCut);
  }
  return mt;
}

VideoShape WithSource(VideoShape shape, RECT rc, DWORD dwAspectX, DWORD dwAspectY) {
  shape.rcSource = rc;
  shape.dwAspectX = dwAspectX;
  shape.dwAspectY = dwAspectY;
  return shape;
}

VideoShape WithSubtype(VideoShape shape, const GUID& subtype) {
  shape.subtype = subtype;
  return shape;
}

VideoShape Cut(VideoShape shape, ULONG cb) {
  shape.cbFormatCut = cb;
  return shape;
}
