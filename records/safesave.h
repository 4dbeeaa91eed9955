#pragma once
// Replaces a file's whole contents so that the old file survives any
// failure: the new contents go to a temporary file beside the target, which
// is synced and then renamed over it. Where the file system allows it the
// temporary file has no name until it is complete, so a save killed midway
// leaves nothing behind; where it needs a name, the next save of the same
// target removes what killed saves left.

#include "posfile.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The system calls the save makes. Tests swap one for a failing one to reach
// the failure paths that a real disk rarely shows (a full disk, a failed sync,
// a file system without unnamed files).
struct SafeSaveSystem {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    // Gives the unnamed file open as fd the name to.
    std::function<int(int fd, const char* to)> link;
    std::function<int(const char* from, const char* to)> rename;

    static SafeSaveSystem Real();
};

// A symbolic link as target is followed: the file it names gets the new
// contents and the link stays. An existing target that the user may not
// write is refused (ReadOnly) and left alone; one that may be written keeps
// its permission bits, and its owner and group as far as the user may set
// them.
PosFileResult SaveFileSafely(const std::string& path, std::string_view contents,
                             const SafeSaveSystem& system = SafeSaveSystem::Real());

// Whether name is one of the temporary names a save of target (the file's
// own name, no folder) gives its file.
bool IsTemporaryNameOf(const std::string& name, const std::string& target);
