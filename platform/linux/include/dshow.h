// Linux stand-in for <dshow.h>: everything a DirectShow filter and its host include.
#pragma once

#include <windows.h>
#include <olectl.h>
#include <mmsystem.h>
#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

// The automation interfaces' booleans.
#define OATRUE (-1)
#define OAFALSE (0)
