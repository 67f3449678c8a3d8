// The kit's umbrella header: the platform's Windows, COM and DirectShow declarations and every
// kit class. Upper layers (filter, pins, module, tests) include this one header.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include "baseclasses/com_base.h"
#include "baseclasses/com_helpers.h"
#include "baseclasses/exception_wall.h"
#include "baseclasses/sync.h"
#include "baseclasses/thread.h"
#include "baseclasses/ref_time.h"
#include "baseclasses/media_type.h"
#include "baseclasses/allocator.h"
#include "baseclasses/registration.h"
#include "baseclasses/class_factory.h"
#include "baseclasses/dll_entry.h"
#include "baseclasses/base_filter.h"
#include "baseclasses/base_pin.h"
#include "baseclasses/output_pin.h"
#include "baseclasses/input_pin.h"
#include "baseclasses/enumerators.h"
