// The kit's umbrella header: the platform's Windows, COM and DirectShow declarations and every
// kit class. Upper layers (filter, pins, module, tests) include this one header.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include "com_base.h"
#include "exception_wall.h"
#include "sync.h"
#include "thread.h"
#include "ref_time.h"
#include "media_type.h"
#include "allocator.h"
#include "registration.h"
#include "class_factory.h"
#include "dll_entry.h"
#include "base_filter.h"
#include "base_pin.h"
#include "output_pin.h"
#include "input_pin.h"
#include "enumerators.h"
