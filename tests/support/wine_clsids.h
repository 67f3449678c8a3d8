// Class identifiers of the platform's own filters that the Windows tests put into real graphs.
// The cross headers lack their declarations (their import libraries carry the values under the
// SDK's names), so they are spelled out here under names of this project's.
#pragma once

#include <windows.h>

// The Null Renderer: accepts any type, renders nothing, supplies no allocator, and sends
// EC_COMPLETE at once when it never got connected.
inline const CLSID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// The Sample Grabber: a transform that passes samples through; supplies no allocator.
inline const CLSID kClsidSampleGrabber = {
    0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// The Video Renderer: draws into a window of its own (on the run's virtual display), asks
// for RGB, and sends quality messages upstream while the graph's clock runs.
inline const CLSID kClsidVideoRenderer = {
    0x70e102b0, 0x5556, 0x11ce, {0x97, 0xc0, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
