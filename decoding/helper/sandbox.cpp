#include "sandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/securebits.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// The kernel's headers here are older than the kernel: the rights of later
// Landlock versions are spelt out.
constexpr __u64 FsTruncate = 1ULL << 14;   // ABI 3
constexpr __u64 FsIoctlDev = 1ULL << 15;   // ABI 5
constexpr __u64 NetBindTcp = 1ULL << 0;    // ABI 4
constexpr __u64 NetConnectTcp = 1ULL << 1;
constexpr __u64 ScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr __u64 ScopeSignal = 1ULL << 1;

struct RulesetAttr {
    __u64 handledAccessFs;
    __u64 handledAccessNet;
    __u64 scoped;
};

constexpr __u64 FsReadOnly = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

__u64 handledFsRights(int abi)
{
    __u64 rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE
        | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE
        | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
        | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
        | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= FsTruncate;
    if (abi >= 5)
        rights |= FsIoctlDev;
    return rights;
}

std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string applyLandlock(const std::vector<std::string>& paths, int abi)
{
    RulesetAttr attr{};
    attr.handledAccessFs = handledFsRights(abi);
    std::size_t attrSize = sizeof(__u64);
    if (abi >= 4) {
        attr.handledAccessNet = NetBindTcp | NetConnectTcp;
        attrSize = 2 * sizeof(__u64);
    }
    if (abi >= 6) {
        attr.scoped = ScopeAbstractUnixSocket | ScopeSignal;
        attrSize = sizeof attr;
    }
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
    if (ruleset < 0)
        return failure("landlock_create_ruleset");
    for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;  // not on this system
        struct stat st {};
        fstat(fd, &st);
        landlock_path_beneath_attr rule{};
        rule.parent_fd = fd;
        rule.allowed_access = S_ISDIR(st.st_mode) ? FsReadOnly : LANDLOCK_ACCESS_FS_READ_FILE;
        const long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(fd);
        if (added != 0) {
            close(ruleset);
            return failure("landlock_add_rule");
        }
    }
    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    close(ruleset);
    return restricted == 0 ? std::string() : failure("landlock_restrict_self");
}

struct SeccompContext {
    scmp_filter_ctx ctx;
    ~SeccompContext() { seccomp_release(ctx); }
};

// Threads (Qt's image conversions use a pool), never processes nor
// threads in namespaces of their own: clone only with exactly the flags
// glibc's pthread_create passes. clone3 keeps its flags in memory, out of
// the filter's sight: it answers "missing", and glibc falls back to clone.
int allowThreadsOnly(scmp_filter_ctx ctx)
{
    constexpr scmp_datum_t ThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD
        | CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
    int rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_EQ, ThreadFlags));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    return rc;
}

// fcntl on the helper's own descriptors only, never one that names
// another process: F_SETOWN, F_SETOWN_EX and F_SETSIG with O_ASYNC would
// have the kernel signal any process of the user (the window first) as
// soon as data arrives, and F_SETLEASE and F_NOTIFY signal too.
int allowOwnDescriptorControl(scmp_filter_ctx ctx)
{
    int rc = 0;
    // Results are sealed before they go to the window.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, F_ADD_SEALS));
    // Questions about a descriptor, which glibc and Qt ask of their own.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, F_GETFD));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, F_GETFL));
    // FreeType marks every font file it opens close-on-exec; that is the
    // only flag there is, and exec is forbidden anyway.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, F_SETFD));
    // Blocking or not, and nothing else: the other flags F_SETFL can
    // change are O_ASYNC (signals), O_APPEND, O_DIRECT and O_NOATIME.
    constexpr scmp_datum_t Unchangeable = O_ASYNC | O_APPEND | O_DIRECT | O_NOATIME;
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2, SCMP_A1(SCMP_CMP_EQ, F_SETFL),
                           SCMP_A2(SCMP_CMP_MASKED_EQ, Unchangeable, 0));
    return rc;
}

// Only what the decoders, Qt, FreeType and fontconfig call once they are
// loaded; everything else fails with EPERM.
std::string applySeccomp()
{
    SeccompContext filter{seccomp_init(SCMP_ACT_ERRNO(EPERM))};
    if (!filter.ctx)
        return "seccomp_init failed";
    const scmp_filter_ctx ctx = filter.ctx;
    static const int allowed[] = {
        SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(write), SCMP_SYS(writev),
        SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(stat), SCMP_SYS(lstat),
        SCMP_SYS(lseek), SCMP_SYS(fstatfs), SCMP_SYS(statfs), SCMP_SYS(access), SCMP_SYS(faccessat),
        SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getcwd), SCMP_SYS(getdents64),
        SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk),
        SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
        SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
        SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getresuid), SCMP_SYS(getresgid), SCMP_SYS(exit),
        SCMP_SYS(exit_group), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
        SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(getrandom), SCMP_SYS(sendmsg),
        SCMP_SYS(recvmsg), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(uname), SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity), SCMP_SYS(sysinfo), SCMP_SYS(getrlimit), SCMP_SYS(getrusage), SCMP_SYS(times),
        SCMP_SYS(restart_syscall), SCMP_SYS(membarrier), SCMP_SYS(dup), SCMP_SYS(eventfd2),
        SCMP_SYS(set_tid_address), SCMP_SYS(mincore), SCMP_SYS(sched_getparam), SCMP_SYS(sched_getscheduler),
    };
    for (const int call : allowed) {
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return "seccomp_rule_add failed";
    }
    int rc = 0;
    // Files are opened for reading only: no write access, no creating, no
    // truncating, no anonymous temporary files.
    constexpr scmp_datum_t Forbidden = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | 020000000 /*__O_TMPFILE*/;
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, Forbidden, 0));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, Forbidden, 0));
    rc |= allowThreadsOnly(ctx);
    rc |= allowOwnDescriptorControl(ctx);
    // abort() and raise() signal this process only.
    const pid_t self = getpid();
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self)));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self)));
    // Limits of this process only.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(setrlimit), 0);
    // No ioctl at all: the requests that reach other processes (FIOSETOWN,
    // SIOCSPGRP, FIOASYNC, TIOCSPGRP, TIOCSTI...) are many, and nothing the
    // helper runs asks one once it decodes; isatty() just answers "no".
    // Its thread's name and its secure bits: a label and a question.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_GET_SECUREBITS));
    if (rc != 0)
        return "seccomp_rule_add failed";
    if (seccomp_load(ctx) != 0)
        return "seccomp_load failed";
    return std::string();
}

bool setLimit(int resource, rlim_t value)
{
    rlimit limit{value, value};
    rlimit current{};
    if (getrlimit(resource, &current) == 0 && current.rlim_max != RLIM_INFINITY)
        limit.rlim_max = std::min(current.rlim_max, value);
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    return setrlimit(resource, &limit) == 0;
}

// RLIMIT_NPROC counts every process of the user: the limit leaves room for
// those that run now and a few threads, never for a crowd of new ones.
rlim_t processesOfThisUser()
{
    const uid_t uid = getuid();
    rlim_t count = 0;
    const std::unique_ptr<DIR, decltype(&closedir)> proc(opendir("/proc"), &closedir);
    if (!proc)
        return 4096;
    while (const dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        struct stat st {};
        if (fstatat(dirfd(proc.get()), entry->d_name, &st, 0) == 0 && st.st_uid == uid)
            ++count;
    }
    return count;
}

void closeOtherDescriptors(const std::vector<int>& kept)
{
    std::vector<int> open;
    if (const std::unique_ptr<DIR, decltype(&closedir)> fds(opendir("/proc/self/fd"), &closedir); fds) {
        while (const dirent* entry = readdir(fds.get())) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                open.push_back(std::atoi(entry->d_name));
        }
        const int listing = dirfd(fds.get());
        std::erase(open, listing);
    }
    for (const int fd : open) {
        if (fd <= 2 || std::find(kept.begin(), kept.end(), fd) != kept.end())
            continue;
        // Qt's event dispatcher wakes itself through an eventfd; closed, its
        // number could come back as a picture's memory and be written to.
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strcmp(target, "anon_inode:[eventfd]") == 0)
            continue;
        close(fd);
    }
}

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool holdsEffective(int capability)
{
    Capabilities caps;
    return syscall(SYS_capget, &caps.header, caps.data) == 0
        && (caps.data[capability / 32].effective & (1U << (capability % 32))) != 0;
}

// Root's powers come from its capabilities: without them, and with the
// secure bits that stop the kernel from handing them back to uid 0, a
// helper started by root can do no more than one started by anyone else.
// The secure bits and the bounding set need CAP_SETPCAP, so they go first;
// without it (not root) there is nothing the bits could take back.
std::string dropCapabilities()
{
    if (holdsEffective(CAP_SETPCAP)) {
        constexpr int Locked = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP
            | SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE
            | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
        const int bits = prctl(PR_GET_SECUREBITS);
        if (bits < 0 || prctl(PR_SET_SECUREBITS, (bits | Locked) & ~SECBIT_KEEP_CAPS) != 0)
            return failure("PR_SET_SECUREBITS");
        for (int capability = 0; capability < 64; ++capability) {
            const int held = prctl(PR_CAPBSET_READ, capability);
            if (held < 0)
                break;  // past the last one this kernel knows
            if (held == 1 && prctl(PR_CAPBSET_DROP, capability) != 0)
                return failure("PR_CAPBSET_DROP");
        }
    }
    // EINVAL: a kernel older than ambient capabilities, so none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failure("PR_CAP_AMBIENT_CLEAR_ALL");
    Capabilities none;
    if (syscall(SYS_capset, &none.header, none.data) != 0)
        return failure("capset");
    Capabilities left;
    if (syscall(SYS_capget, &left.header, left.data) != 0)
        return failure("capget");
    for (const __user_cap_data_struct& set : left.data) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0)
            return "capabilities left after capset";
    }
    return std::string();
}

}  // namespace

int landlockAbiVersion()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? int(abi) : 0;
}

std::vector<std::string> renderingReadPaths(const std::vector<std::string>& extra)
{
    std::vector<std::string> paths = {
        "/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts", "/var/cache/fontconfig",
        "/usr/share/fontconfig",
        // iconv's converters, which the metafile text decoding loads.
        "/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib/gconv",
    };
    const char* home = std::getenv("HOME");
    if (home && *home) {
        const std::string h(home);
        for (const char* below : {"/.fonts", "/.local/share/fonts", "/.cache/fontconfig", "/.config/fontconfig"})
            paths.push_back(h + below);
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        paths.push_back(std::string(cache) + "/fontconfig");
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        paths.push_back(std::string(data) + "/fonts");
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        paths.push_back(std::string(config) + "/fontconfig");
    paths.insert(paths.end(), extra.begin(), extra.end());
    return paths;
}

SandboxReport enterSandbox(const SandboxOptions& options)
{
    SandboxReport report;
    closeOtherDescriptors(options.keptDescriptors);

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        report.error = failure("PR_SET_NO_NEW_PRIVS");
        return report;
    }
    // Counted before the file system closes over /proc.
    const rlim_t processes = processesOfThisUser() + 16;

    report.landlockAbi = options.landlock ? landlockAbiVersion() : 0;
    if (report.landlockAbi > 0) {
        report.error = applyLandlock(options.readablePaths, report.landlockAbi);
        if (!report.error.empty())
            return report;
    }

    // A write past the size limit fails with EFBIG instead of killing.
    signal(SIGXFSZ, SIG_IGN);
    if (!setLimit(RLIMIT_FSIZE, 0) || !setLimit(RLIMIT_NOFILE, options.openFiles)
        || !setLimit(RLIMIT_NPROC, processes) || !setLimit(RLIMIT_CORE, 0)
        || (options.addressSpaceBytes != RLIM_INFINITY && !setLimit(RLIMIT_AS, options.addressSpaceBytes))) {
        report.error = failure("setrlimit");
        return report;
    }

    report.error = dropCapabilities();
    if (!report.error.empty())
        return report;

    report.error = applySeccomp();
    report.ok = report.error.empty();
    return report;
}
