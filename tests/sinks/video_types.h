// Video media types for the Y4M sink's tests: a shape record and the type it describes.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "baseclasses/streams.h"

struct VideoShape {
  BOOL bVih2;
  GUID subtype;
  LONG biWidth;
  LONG biHeight;
  REFERENCE_TIME rtAvgTimePerFrame;
  RECT rcSource;
  DWORD dwAspectX;
  DWORD dwAspectY;
  ULONG cbFormatCut;  // bytes cut off the end of the format block
};

// A YV12 shape with no rcSource and no picture aspect.
VideoShape Yv12(BOOL bVih2, LONG biWidth, LONG biHeight, REFERENCE_TIME rtAvgTimePerFrame = 400000);
VideoShape WithSource(VideoShape shape, RECT rc, DWORD dwAspectX = 0, DWORD dwAspectY = 0);
VideoShape WithSubtype(VideoShape shape, const GUID& subtype);
VideoShape Cut(VideoShape shape, ULONG cb);
// The VIDEOINFOHEADER or VIDEOINFOHEADER2 type of the shape.
CMediaType VideoType(const VideoShape& shape);
