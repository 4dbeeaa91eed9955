/*
 * Creates, seals and checks memfds. A descriptor is made writable, filled by its user, then sealed
 * for good.
 */
#include "sharedmemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int RequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}

int createSharedMemory(const char* name, std::size_t bytes)
{
    // Without MFD_ALLOW_SEALING the kernel would refuse every later seal.
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sealSharedMemory(int fd)
{
    // F_SEAL_SEAL fixes the set of seals itself.
    return fcntl(fd, F_ADD_SEALS, RequiredSeals | F_SEAL_SEAL) == 0;
}

bool isSealedSharedMemory(int fd, std::size_t minBytes)
{
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & RequiredSeals) != RequiredSeals)
        return false;
    struct stat st {};
    // Read after the seals are confirmed, so the size can no longer change.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && std::size_t(st.st_size) >= minBytes;
}
