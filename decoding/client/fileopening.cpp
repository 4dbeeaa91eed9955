#include "fileopening.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/sysmacros.h>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

DecodeFailure openFailure(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP ? DecodeFailure::NotFound
                                                                                        : DecodeFailure::Unreadable;
}

enum class Storage { Pseudo, Remote, Local };

// The kernel's file systems have no device of their own: their numbers
// come from a pool and may name another file system once this one is
// gone. A block device's number names one file system for as long as it
// is mounted, so its answer is kept: most files of a board are on one.
Storage storageOf(int fd, dev_t device)
{
    static std::mutex mutex;
    static std::unordered_map<dev_t, Storage> blockDevices;
    const bool block = major(device) != 0;
    if (block) {
        const std::lock_guard lock(mutex);
        if (const auto known = blockDevices.find(device); known != blockDevices.end())
            return known->second;
    }
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0 || isPseudoFileSystem(long(fs.f_type)))
        return Storage::Pseudo;
    const Storage storage = isRemoteFileSystem(long(fs.f_type)) ? Storage::Remote : Storage::Local;
    if (block) {
        const std::lock_guard lock(mutex);
        blockDevices.emplace(device, storage);
    }
    return storage;
}

// The size the file claimed is only a hint: one byte more is asked for, so
// that a file grown since shows as too large and is left to the helper. A
// read that stops short at the claimed size is the end of a local file:
// no second read to see it end.
// Read into a buffer of this thread's, then kept at its own size: many such
// files wait to be sent at once.
void readWhole(OpenedFile& opened, std::size_t readUpTo, std::size_t claimed)
{
    thread_local std::string buffer;
    buffer.resize(readUpTo + 1);
    std::size_t used = 0;
    while (used < buffer.size()) {
        const ssize_t got = pread(opened.fd, buffer.data() + used, buffer.size() - used, off_t(used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return;  // the helper's own read says what is wrong
        if (got == 0)
            break;
        used += std::size_t(got);
        if (used == claimed)
            break;
    }
    if (used > readUpTo)
        return;
    close(std::exchange(opened.fd, -1));
    opened.contents.assign(buffer.data(), used);
    opened.inlined = true;
}

}  // namespace

bool isRemoteFileSystem(long magic)
{
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x65735546:  // FUSE, fuseblk
    case 0x00c36400:  // Ceph
    case 0x5346414f:  // AFS
    case 0x6b414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636f:  // OCFS2
    case 0x0bd00bd0:  // Lustre
        return true;
    default: return false;
    }
}

bool isPseudoFileSystem(long magic)
{
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x9fa0:      // procfs
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0xcafe4a11:  // bpf
    case 0x6165676c:  // pstore
    case 0x62656570:  // configfs
    case 0xde5e81e4:  // efivarfs
    case 0xf97cff8c:  // selinuxfs
    case 0x65735543:  // fusectl
    case 0x1cd1:      // devpts
        return true;
    default: return false;
    }
}

OpenedFile openForDecoding(const std::string& path, std::size_t readUpTo)
{
    OpenedFile opened;
    // Opened before its type is known, and refused by what the descriptor
    // is: a FIFO doesn't wait for a writer (O_NONBLOCK), a terminal doesn't
    // become this process's (O_NOCTTY). A type looked up by name first
    // would be a second lookup per file and no guarantee: the name can
    // change between the two. The window asks for pictures by names it
    // found to be regular files; a position file is one the user chose.
    struct stat st {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        opened.failure = openFailure(errno);
        opened.detail = std::strerror(errno);
        return opened;
    }
    const Storage storage = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? storageOf(fd, st.st_dev) : Storage::Pseudo;
    if (storage == Storage::Pseudo) {
        close(fd);
        opened.failure = DecodeFailure::NotAFile;
        opened.detail = "not a regular file";
        return opened;
    }
    opened.fd = fd;
    // A read from a network or user-space file system may never return: it
    // is left to the helper, whose time-out ends it, rather than hold this
    // process's thread that opens files for every picture.
    if (readUpTo > 0 && storage == Storage::Local && st.st_size >= 0 && std::size_t(st.st_size) <= readUpTo)
        readWhole(opened, readUpTo, std::size_t(st.st_size));
    return opened;
}
