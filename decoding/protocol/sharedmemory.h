#pragma once
// Memory the helper fills and the program maps: a memfd, sealed before it
// is handed over so that the helper can neither change nor shrink it
// afterwards. A shrink under the program's mapping would kill the program
// with SIGBUS at its next paint.

#include <cstddef>

// A memfd of `bytes` bytes that can still be written and sealed; -1 when
// none could be made.
int createSharedMemory(const char* name, std::size_t bytes);

// Seals against shrinking, growing and writing. Every writable mapping must
// be gone first, or the kernel refuses.
bool sealSharedMemory(int fd);

// True when fd is a memfd sealed as above and holds at least minBytes: the
// only kind of memory the program maps from a helper.
bool isSealedSharedMemory(int fd, std::size_t minBytes);
