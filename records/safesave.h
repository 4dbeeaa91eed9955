#pragma once
// Replaces a file's whole contents so that the old file survives any
// failure: the new contents go to a temporary file beside the target, which
// is synced and then renamed over it.

#include "posfile.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The system calls the save makes. Tests swap one for a failing one to reach
// the failure paths that a real disk rarely shows (a full disk, a failed sync).
struct SafeSaveSystem {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;

    static SafeSaveSystem Real();
};

// A symbolic link as target is followed: the file it names gets the new
// contents and the link stays. An existing target keeps its permission bits.
PosFileResult SaveFileSafely(const std::string& path, std::string_view contents,
                             const SafeSaveSystem& system = SafeSaveSystem::Real());
