// What the program does to its own process before it holds any secret: a
// start of itself once more with an allocator that wipes what is freed, and
// no core dump or same-user reading of its memory.
#pragma once

namespace tvplatform {

// Starts this program once more over this process (same process id, same
// arguments, the same process name) with glibc's allocator set to overwrite every block it frees and
// to keep no freed block in a per-thread cache: the web engine frees what a
// page sent it (a typed password among it) without wiping it, and those
// settings are read only when a program starts. Returns only in the program
// so started, after giving the environment back the user's own
// GLIBC_TUNABLES (for the programs started from here), or when the start
// could not be made; this start then goes on as it is.
void RestartWithWipingAllocator(char **argv);

// Makes the process non-dumpable and sets its core-dump size to zero, so no
// dump or same-user process can read secrets out of its memory.
void MakeUndumpable();

} // namespace tvplatform
