// The COM apartments, as the class table needs to see them.
#pragma once

namespace vt_standin {

// Whether the calling thread may create objects: it is in an apartment, or some thread holds
// the multithreaded apartment open (the implicit MTA).
bool ThreadMayUseCom();

}  // namespace vt_standin
