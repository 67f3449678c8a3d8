#include "tests/support/thread_mode.h"

// The platform keeps the mode to itself.
int CurrentThreadBackgroundMode() { return -1; }
