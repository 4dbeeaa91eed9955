#pragma once
// The process's table of file descriptors, grown once to the size it may
// need. The kernel grows the table by doubling it when a descriptor past
// its end is taken; in a process with threads each growth first waits for
// every processor to pass a quiescent state (some 20 ms on a busy virtual
// machine), and every thread that opens a file or creates shared memory
// meanwhile waits with it. Opening a board opens hundreds of files at
// once, and the waits came in the middle of it. Grown while the process
// has one thread, the table costs no wait.

namespace DescriptorTable {

// The most descriptors the table is grown to hold: a few thousand slots
// take a few tens of kilobytes, and the service needs hundreds.
inline constexpr int MaxReserved = 4096;

// Grows the table to hold as many descriptors as the process may open, up
// to MaxReserved. Call it at the start of main, before any thread starts;
// later, it costs the calling thread the wait once. Leaves no descriptor
// open; does nothing where the table is large enough already.
void reserve();

// The descriptors the table has room for now (FDSize of /proc/self/status), 0 where it
// can't be read.
int capacity();

}  // namespace DescriptorTable
