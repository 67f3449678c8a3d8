// The direct driver: the walk's filter and sinks called as a graph would call them, without one.
#pragma once

#include "tests/reliability/cycle_driver.h"

std::unique_ptr<CCycleDriver> MakeDirectDriver(unsigned uSeed);
