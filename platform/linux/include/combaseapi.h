// Linux stand-in: the COM runtime is declared in objbase.h.
#pragma once

#include <objbase.h>
