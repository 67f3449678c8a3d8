// Whether the calling thread runs in background processing mode. Windows offers no query for
// it; the Linux stand-in can say. Returns -1 where it cannot be told, else 0 or 1.
#pragma once

int CurrentThreadBackgroundMode();
