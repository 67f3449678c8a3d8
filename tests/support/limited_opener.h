// File openers for tests of what writes files: platform files that run out of room after a
// number of bytes, as a full disk does, or that keep nothing at all.
#pragma once

#include <windows.h>

#include "tools/sinks/output_file.h"

// Platform files that answer HRESULT_FROM_WIN32(ERROR_DISK_FULL) to the write that would pass
// cbAllowed bytes in all (each file counts its own).
FileOpener OpenerFailingAfter(ULONGLONG cbAllowed);
// Platform files that take every write and keep none of it (streams too large for the disk).
FileOpener OpenerDiscardingWrites();
