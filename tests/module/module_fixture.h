// The fixture of the module tests: the module loaded from the path the build gives.
#pragma once

#include "quenVantrel.h"
#include "tests/support/module_loader.h"

// An out pointer's value no export would store: anything else shows that it was written.
inline void* const kUntouched = reinterpret_cast<void*>(static_cast<UINT_PTR>(0x5eed));

class ModuleTest : public ModuleUnderTestFixture {
 protected:
  ModuleTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}
};
