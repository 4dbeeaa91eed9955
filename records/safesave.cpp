#include "safesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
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

// A name no other save picks at the same moment; O_EXCL catches the rest.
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
    for (int i = 0; i < 8; ++i)
        suffix += digits[(mix >> (i * 4)) & 0xF];
    // Kept short enough that the temporary name fits where the target's did.
    return folder + "/." + name.substr(0, 200) + "." + suffix + ".tmp";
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
    system.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    return system;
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

    // Created with the old file's bits (the umask can only take some away)
    // so the contents are never readable by more people than before.
    const mode_t createMode = exists ? (old.st_mode & 0777) : 0666;
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder, name, attempt);
        fd = system.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        return Failure(error, "creating a file in " + folder);
    }

    if (exists) {
        // Best effort: a root save of another user's file gives it back to
        // its owner, and a file system without Unix bits (FAT) refuses both
        // calls, which must not stop the save.
        struct stat now;
        if (fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
            [[maybe_unused]] const int chowned = fchown(fd, old.st_uid, old.st_gid);
        }
        [[maybe_unused]] const int chmodded = fchmod(fd, old.st_mode & 07777);
    }

    // errno is taken at the failing step: close() and unlink() may change
    // it. Nothing between open and unlink allocates, so no exception can
    // leave the temporary file behind.
    int error = 0;
    const char* failedStep = nullptr;
    if (!WriteAll(system, fd, contents)) {
        error = errno;
        failedStep = "writing ";
    } else if (system.fsync(fd) != 0) {
        error = errno;
        failedStep = "syncing ";
    }
    // Some network file systems report a failed write only when it closes.
    if (close(fd) != 0 && !failedStep) {
        error = errno;
        failedStep = "closing ";
    }
    if (!failedStep && system.rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        failedStep = "replacing ";
    }
    if (failedStep) {
        unlink(temporary.c_str());
        return Failure(error, failedStep + target);
    }

    // Makes the rename itself durable; the file is already complete, so a
    // folder that can't be synced is no reason to report a failure.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        close(folderFd);
    }
    return {};
}
