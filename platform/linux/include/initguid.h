// Linux stand-in: after this header, DEFINE_GUID defines the identifiers it names (weak symbols,
// so the same identifier may be defined by several sources, as the SDK's "selectany" allows).
#pragma once

#include <wtypes.h>

#ifndef INITGUID
#define INITGUID
#endif
#undef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
