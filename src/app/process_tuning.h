#pragma once
// What the program does to its own process: the processor restriction after start-up and the
// periodic return of free memory to the system.
//
// Thread safety: any thread.

namespace marrowfin::app {

/// Restricts every thread of the process (and the threads they start later) to the first
/// processor the process may run on; false when the system refused.
bool RestrictToFirstProcessor();
/// Gives the memory the allocator holds free back to the system.
void TrimMemory();

}  // namespace marrowfin::app
