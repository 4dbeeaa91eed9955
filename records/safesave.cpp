#include "safesave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <system_error>

namespace {

PosFileProblem ProblemOf(int error)
{
    switch (error) {
    case ENOENT:
        return PosFileProblem::FolderMissing;
    case EACCES:
    case EPERM:
    case EROFS:
        return PosFileProblem::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
        return PosFileProblem::DiskFull;
    default:
        return PosFileProblem::WriteFailed;
    }
}

PosFileResult Failure(int error, const std::string& what)
{
    PosFileResult result;
    result.problem = ProblemOf(error);
    result.detail = what + ": " + std::system_category().message(error);
    return result;
}

PosFileResult Failure(PosFileProblem problem, std::string detail)
{
    PosFileResult result;
    result.problem = problem;
    result.detail = std::move(detail);
    return result;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links by hand rather than with realpath(), because a link
// may name a file that doesn't exist yet and the save must create that file.
// Errors other than a loop are left for the file creation to report.
bool FollowLinks(std::string& path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::array<char, PATH_MAX> buffer;
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
            return true;
        std::string target(buffer.data(), static_cast<std::size_t>(length));
        if (target.front() == '/')
            path = std::move(target);
        else
            path = FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

std::string TemporaryPrefix(const std::string& name)
{
    // Kept short enough that the temporary name fits where the target's did.
    return "." + name.substr(0, 200) + ".";
}

constexpr std::size_t SuffixDigits = 8;
constexpr std::string_view TemporaryEnd = ".tmp";

// A name no other save picks at the same moment; O_EXCL and link() catch
// the rest.
std::string TemporaryName(const std::string& folder, const std::string& name, unsigned attempt)
{
    static unsigned counter = 0;
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long mix =
        ticks ^ (static_cast<unsigned long long>(getpid()) << 32) ^ (++counter * 0x9E3779B9ULL) ^ attempt;
    mix ^= mix >> 32;  // the digits below show the low half only
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (std::size_t i = 0; i < SuffixDigits; ++i)
        suffix += digits[(mix >> (i * 4)) & 0xF];
    return folder + "/" + TemporaryPrefix(name) + suffix + std::string(TemporaryEnd);
}

// A save holds an exclusive lock on its temporary file from before the file
// has a name until it has been renamed, so a file of the temporary pattern
// that can be locked belongs to no running save: it is what a killed one
// left. Only regular files are touched, and only the one that was locked.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int folderFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryNameOf(entry->d_name, name))
            continue;
        const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0
            && fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            unlinkat(folderFd, entry->d_name, 0);
        close(fd);  // the lock goes with it
    }
    closedir(dir);
}

// Gives the new file the owner, group and bits the old one had. Best effort:
// a user may give a file only a group he belongs to and no other owner, and
// a file system without Unix bits (FAT) refuses both calls, none of which
// must stop the save. The owner goes first because changing it clears the
// set-id bits.
void TakeOwnershipOf(int fd, const struct stat& old)
{
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
            [[maybe_unused]] const int grouped = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    [[maybe_unused]] const int chmodded = fchmod(fd, old.st_mode & 07777);
}

bool WriteAll(const SafeSaveSystem& system, int fd, std::string_view contents)
{
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = system.write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

SafeSaveSystem SafeSaveSystem::Real()
{
    SafeSaveSystem system;
    system.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
    system.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    system.fsync = [](int fd) { return ::fsync(fd); };
    system.link = [](int fd, const char* to) {
        // Linking by the descriptor itself needs a privilege; its /proc entry
        // needs none.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
    };
    system.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    return system;
}

bool IsTemporaryNameOf(const std::string& name, const std::string& target)
{
    const std::string prefix = TemporaryPrefix(target);
    if (name.size() != prefix.size() + SuffixDigits + TemporaryEnd.size())
        return false;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (std::string_view(name).substr(prefix.size() + SuffixDigits) != TemporaryEnd)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + SuffixDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

namespace {

struct TemporaryFile {
    int fd = -1;
    bool named = false;  // false: no name yet (O_TMPFILE)
    std::string name;
};

// Opens the temporary file with its lock taken: unnamed where the file
// system allows it, else under a fresh name.
bool OpenTemporary(const SafeSaveSystem& system, const std::string& folder, const std::string& name,
                   mode_t createMode, bool allowUnnamed, TemporaryFile& file)
{
    file.fd = allowUnnamed ? system.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode) : -1;
    if (file.fd >= 0) {
        file.named = false;
        (void)flock(file.fd, LOCK_EX);
        return true;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        file.name = TemporaryName(folder, name, attempt);
        file.fd = system.open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (file.fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        file.named = true;
        // A save of the same target that removes leftovers may have taken
        // this file for one before the lock was ours; then it is gone. A
        // file system without locks leaves leftovers to nobody.
        struct stat st;
        if (flock(file.fd, LOCK_EX) != 0 || fstat(file.fd, &st) != 0 || st.st_nlink > 0)
            return true;
        close(file.fd);
        file.fd = -1;
    }
    errno = EEXIST;
    return false;
}

// Gives the unnamed file a fresh name beside the target, for the rename.
bool NameTemporary(const SafeSaveSystem& system, int fd, const std::string& folder, const std::string& name,
                   std::string& named)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        named = TemporaryName(folder, name, attempt);
        if (system.link(fd, named.c_str()) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// The rename needs only the folder's permission; a file made read-only says
// its owner doesn't want it replaced. Root passes every access check, so for
// root the file's own bits decide, as they do for its owner.
bool MayReplace(const std::string& target, const struct stat& old)
{
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno != EACCES;  // a read-only file system is the rename's to report
    if (geteuid() == 0)
        return (old.st_mode & (old.st_uid == 0 ? S_IWUSR : 0222)) != 0;
    return true;
}

enum class Attempt { Done, Failed, TryNamed };

}  // namespace

static Attempt WriteReplacement(const SafeSaveSystem& system, const std::string& folder, const std::string& name,
                                const std::string& target, const struct stat* old, std::string_view contents,
                                bool allowUnnamed, PosFileResult& result)
{
    // Created with the old file's bits (the umask can only take some away)
    // so the contents are never readable by more people than before.
    const mode_t createMode = old ? (old->st_mode & 0777) : 0666;
    TemporaryFile file;
    const bool opened = OpenTemporary(system, folder, name, createMode, allowUnnamed, file);
    if (!opened) {
        const int error = errno;
        result = Failure(error, "creating a file in " + folder);
        return Attempt::Failed;
    }
    if (old)
        TakeOwnershipOf(file.fd, *old);

    // errno is taken at the failing step: close() and unlink() may change
    // it. Nothing between open and unlink allocates, so no exception can
    // leave the temporary file behind.
    int error = 0;
    const char* failedStep = nullptr;
    if (!WriteAll(system, file.fd, contents)) {
        error = errno;
        failedStep = "writing ";
    } else if (system.fsync(file.fd) != 0) {
        error = errno;
        failedStep = "syncing ";
    }
    // The lock lives on in a second descriptor until the rename, so that no
    // other save takes the named file for a leftover.
    const int lockFd = failedStep ? -1 : fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    // Some network file systems report a failed write only when it closes.
    if (close(file.fd) != 0 && !failedStep) {
        error = errno;
        failedStep = "closing ";
    }
    if (!failedStep && !file.named) {
        if (lockFd < 0 || !NameTemporary(system, lockFd, folder, name, file.name)) {
            // No /proc, or a file system that makes unnamed files but can't
            // link them: the contents go again into a named file.
            if (lockFd >= 0)
                close(lockFd);
            return Attempt::TryNamed;
        }
        file.named = true;
    }
    if (!failedStep && system.rename(file.name.c_str(), target.c_str()) != 0) {
        error = errno;
        failedStep = "replacing ";
    }
    if (failedStep && file.named)
        unlink(file.name.c_str());
    if (lockFd >= 0)
        close(lockFd);
    if (failedStep) {
        result = Failure(error, failedStep + target);
        return Attempt::Failed;
    }
    return Attempt::Done;
}

PosFileResult SaveFileSafely(const std::string& path, std::string_view contents, const SafeSaveSystem& system)
{
    std::string target = path;
    if (!FollowLinks(target)) {
        const int error = errno;
        return Failure(error, "following the link " + path);
    }

    const std::string name = NameOf(target);
    if (name.empty() || name == "." || name == "..")
        return Failure(PosFileProblem::WriteFailed, "the path " + path + " names no file");
    const std::string folder = FolderOf(target);

    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    // Renaming over a device or a folder would replace it, not write into it.
    if (exists && !S_ISREG(old.st_mode))
        return Failure(PosFileProblem::WriteFailed, target + " is not a regular file");
    if (exists && !MayReplace(target, old))
        return Failure(PosFileProblem::ReadOnly, target + " is read-only");

    RemoveLeftovers(folder, name);

    PosFileResult result;
    Attempt attempt = WriteReplacement(system, folder, name, target, exists ? &old : nullptr, contents, true, result);
    if (attempt == Attempt::TryNamed)
        attempt = WriteReplacement(system, folder, name, target, exists ? &old : nullptr, contents, false, result);
    if (attempt != Attempt::Done)
        return result;

    // Makes the rename itself durable; the file is already complete, so a
    // folder that can't be synced is no reason to report a failure.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        close(folderFd);
    }
    return {};
}
