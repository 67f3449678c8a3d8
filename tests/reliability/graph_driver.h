// The graph driver: the walk's filter and sinks in a filter graph made with
// CoCreateInstance(CLSID_FilterGraph), which changes their states, seeks the filter and queues
// their events. Built for Windows only, where that graph is the platform's (Wine's
// under test): the stand-in's graph calls the filters just as the direct driver does, and has
// no seeking of its own.
#pragma once

#include "tests/reliability/cycle_driver.h"

std::unique_ptr<CCycleDriver> MakeGraphDriver(unsigned uSeed);
