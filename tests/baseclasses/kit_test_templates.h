// The factory-template table of the kit's test program (the module's role): the class ids and
// the objects they make, shared by the tests of the class factory, the entry point and
// self-registration.
#pragma once

#include <windows.h>

#include <atomic>

#include "baseclasses/class_factory.h"

// {6A1F3C52-8E0D-4B7A-9C61-2D4E5F708192}: a persistable object, with setup data.
extern const CLSID CLSID_KitTestObject;
// {6A1F3C53-8E0D-4B7A-9C61-2D4E5F708192}: its creation fails, without setup data.
extern const CLSID CLSID_KitTestFailing;

// The init routine's calls, in order: +1 for a load, -1 for an unload, of CLSID_KitTestObject.
extern std::atomic<int> g_cKitTestInitLoads;

extern const AMOVIESETUP_FILTER g_KitTestSetup;
