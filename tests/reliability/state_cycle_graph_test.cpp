// The state-cycling walks of state_cycle_test.cpp, driven by the platform's filter graph manager:
// the filter and the sinks sit in a graph, whose IMediaControl changes the states (the filter's
// Run then comes on a thread of the graph's), whose IMediaSeeking seeks the filter (also at every
// stop, to the graph's own position), and whose events are drained after every step. Each
// binding keeps the graph's clock or runs without one, by the walk's seed. The whole export is
// checked through pauses and runs only, a stop being a seek.
#include <gtest/gtest.h>

#include "tests/reliability/cycle_rig.h"
#include "tests/reliability/graph_driver.h"

INSTANTIATE_TEST_SUITE_P(Graph, StateCycle,
                         testing::ValuesIn(vt_cycle::EveryMode({"graph", &MakeGraphDriver})),
                         vt_cycle::WalkName);

INSTANTIATE_TEST_SUITE_P(Graph, StateCycleExport,
                         testing::Values(DriverKind{"graph", &MakeGraphDriver}));
