// The fixture of the module tests: the module loaded from the path the build gives.
#pragma once

#include "quenVantrel.h"
#include "tests/support/module_loader.h"

class ModuleTest : public ModuleUnderTestFixture {
 protected:
  ModuleTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}
};
