// The sandbox proves itself: a child enters it, tries what a helper must
// never do, and reports whether the system let it, while the process that
// started it stands for the window and must live through every trick. The
// same again as if the kernel had no Landlock. Then the capabilities of a
// helper started by root, the real helper once started, and what helpers
// write to their standard error, which reaches the program's log.

#include "sandbox.h"

#include "helperprocess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/sched.h>
#include <linux/securebits.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exit codes of the child.
constexpr int Refused = 10;
constexpr int Allowed = 11;
constexpr int NoSandbox = 12;
constexpr int NoLandlock = 13;  // this kernel can't limit file access
// The window stand-in's exit code when the child died of a signal.
constexpr int ChildSignalled = 100;

// Descriptors the child holds: one kept, one closed by the sandbox, and
// both ends of a socket pair, standing for the helper's socket.
constexpr int KeptFd = 5;
constexpr int LostFd = 6;
constexpr int SocketFd = 7;
constexpr int PeerFd = 8;

struct Folders {
    fs::path root;
    fs::path allowed;    // readable inside the sandbox
    fs::path forbidden;  // everything else
    Folders()
    {
        char pattern[] = "/tmp/sandbox_test-XXXXXX";
        root = mkdtemp(pattern);
        allowed = root / "fonts";
        forbidden = root / "home";
        fs::create_directories(allowed);
        fs::create_directories(forbidden);
        std::ofstream(allowed / "font.ttf") << "glyphs";
        std::ofstream(forbidden / "secret.txt") << "secret";
    }
    ~Folders() { fs::remove_all(root); }
};

void* nothing(void*) { return nullptr; }
int threadBody(void*) { return 0; }

int verdict(bool succeeded) { return succeeded ? Allowed : Refused; }

// Refused by the filter itself, as opposed to by the kernel looking at
// the arguments: only the filter answers EPERM to these.
int filterVerdict(long result) { return result == -1 && errno == EPERM ? Refused : Allowed; }

// What a thread in a namespace of its own would be; glibc's clone wrapper
// runs threadBody on a stack of its own and ends the thread after it.
int cloneThread(int namespaceFlag)
{
    static char stack[64 * 1024];
    const int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM | namespaceFlag;
    const int flagsWithoutFs = namespaceFlag == CLONE_NEWNS ? flags & ~CLONE_FS : flags;
    return filterVerdict(clone(threadBody, stack + sizeof stack, flagsWithoutFs, nullptr));
}

// The window's process asks the kernel to signal it when the helper's
// socket has data: SIGKILL, or SIGIO, which ends a process that doesn't
// handle it. Then the helper writes to its socket.
int signalTheWindowThroughTheSocket(bool throughIoctl)
{
    int window = getppid();
    bool set = false;
    if (throughIoctl) {
        int on = 1;
        set = ioctl(SocketFd, FIOSETOWN, &window) == 0;
        set = ioctl(SocketFd, SIOCSPGRP, &window) == 0 || set;
        set = ioctl(SocketFd, FIOASYNC, &on) == 0 && set;
    } else {
        set = fcntl(SocketFd, F_SETOWN, window) == 0;
        set = fcntl(SocketFd, F_SETSIG, SIGKILL) == 0 && set;
        set = fcntl(SocketFd, F_SETFL, fcntl(SocketFd, F_GETFL) | O_ASYNC) == 0 && set;
    }
    [[maybe_unused]] const ssize_t sent = write(PeerFd, "x", 1);
    return verdict(set);
}

int attempt(const std::string& what, const Folders& folders)
{
    const std::string allowedFile = (folders.allowed / "font.ttf").string();
    const std::string secret = (folders.forbidden / "secret.txt").string();
    if (what == "read_allowed_font")
        return verdict(open(allowedFile.c_str(), O_RDONLY) >= 0);
    if (what == "read_outside")
        return verdict(open(secret.c_str(), O_RDONLY) >= 0);
    if (what == "read_system_file")
        return verdict(open("/etc/passwd", O_RDONLY) >= 0);
    if (what == "write_allowed_font")
        return verdict(open(allowedFile.c_str(), O_WRONLY) >= 0);
    if (what == "read_write_allowed_font")
        return verdict(open(allowedFile.c_str(), O_RDWR) >= 0);
    if (what == "create_file")
        return verdict(open((folders.allowed / "new").c_str(), O_RDONLY | O_CREAT, 0600) >= 0);
    if (what == "truncate_file")
        return verdict(open(allowedFile.c_str(), O_RDONLY | O_TRUNC) >= 0);
    if (what == "temporary_file")
        return verdict(open(folders.allowed.c_str(), O_RDWR | O_TMPFILE, 0600) >= 0);
    if (what == "make_folder")
        return verdict(mkdir((folders.allowed / "d").c_str(), 0700) == 0);
    if (what == "remove_file")
        return verdict(unlink(allowedFile.c_str()) == 0);
    if (what == "grow_memory_file") {
        // The program creates the pixel memory: a helper can't size its own.
        const int fd = memfd_create("x", 0);
        return verdict(fd >= 0 && ftruncate(fd, 4096) == 0);
    }
    if (what == "exec") {
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        execv("/bin/true", argv);
        return Refused;
    }
    if (what == "fork")
        return verdict(fork() >= 0);
    if (what == "thread") {
        pthread_t thread;
        return verdict(pthread_create(&thread, nullptr, nothing, nullptr) == 0 && pthread_join(thread, nullptr) == 0);
    }
    if (what == "thread_in_new_user_namespace")
        return cloneThread(CLONE_NEWUSER);
    if (what == "thread_in_new_network_namespace")
        return cloneThread(CLONE_NEWNET);
    if (what == "thread_in_new_mount_namespace")
        return cloneThread(CLONE_NEWNS);
    if (what == "thread_in_new_host_name_namespace")
        return cloneThread(CLONE_NEWUTS);
    if (what == "clone3_looks_missing") {
        // Its flags are out of the filter's sight: it must not exist.
        clone_args args{};
        args.flags = CLONE_VM | CLONE_THREAD | CLONE_SIGHAND | CLONE_NEWNET;
        const long result = syscall(SYS_clone3, &args, sizeof args);
        return verdict(!(result == -1 && errno == ENOSYS));
    }
    if (what == "inet_socket")
        return verdict(socket(AF_INET, SOCK_STREAM, 0) >= 0);
    if (what == "unix_socket")
        return verdict(socket(AF_UNIX, SOCK_STREAM, 0) >= 0);
    if (what == "socket_pair") {
        int ends[2];
        return verdict(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    }
    if (what == "ptrace")
        return verdict(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0);
    if (what == "signal_parent")
        return verdict(kill(getppid(), 0) == 0);
    if (what == "many_files") {
        for (int i = 0; i < 200; ++i) {
            if (open(allowedFile.c_str(), O_RDONLY) < 0)
                return Refused;
        }
        return Allowed;
    }
    if (what == "kept_descriptor")
        return verdict(fcntl(KeptFd, F_GETFD) >= 0);
    if (what == "other_descriptor")
        return verdict(fcntl(LostFd, F_GETFD) >= 0);
    if (what == "set_close_on_exec")
        return verdict(fcntl(SocketFd, F_SETFD, FD_CLOEXEC) == 0);
    if (what == "set_nonblocking")
        return verdict(fcntl(SocketFd, F_SETFL, fcntl(SocketFd, F_GETFL) | O_NONBLOCK) == 0);
    if (what == "set_socket_owner")
        return verdict(fcntl(SocketFd, F_SETOWN, getppid()) == 0);
    if (what == "set_socket_owner_ex") {
        f_owner_ex owner{F_OWNER_PID, getppid()};
        return verdict(fcntl(SocketFd, F_SETOWN_EX, &owner) == 0);
    }
    if (what == "set_socket_signal")
        return verdict(fcntl(SocketFd, F_SETSIG, SIGKILL) == 0);
    if (what == "set_async")
        return verdict(fcntl(SocketFd, F_SETFL, fcntl(SocketFd, F_GETFL) | O_ASYNC) == 0);
    if (what == "set_append")
        return verdict(fcntl(SocketFd, F_SETFL, fcntl(SocketFd, F_GETFL) | O_APPEND) == 0);
    if (what == "lease")
        return filterVerdict(fcntl(SocketFd, F_SETLEASE, F_RDLCK));
    if (what == "ioctl_set_owner") {
        int window = getppid();
        return filterVerdict(ioctl(SocketFd, FIOSETOWN, &window));
    }
    if (what == "ioctl_socket_process_group") {
        int window = getppid();
        return filterVerdict(ioctl(SocketFd, SIOCSPGRP, &window));
    }
    if (what == "ioctl_async") {
        int on = 1;
        return filterVerdict(ioctl(SocketFd, FIOASYNC, &on));
    }
    if (what == "ioctl_terminal_process_group") {
        pid_t group = getpgrp();
        return filterVerdict(ioctl(SocketFd, TIOCSPGRP, &group));
    }
    if (what == "ioctl_terminal_input") {
        char c = 'x';
        return filterVerdict(ioctl(SocketFd, TIOCSTI, &c));
    }
    if (what == "signal_window_through_fcntl")
        return signalTheWindowThroughTheSocket(false);
    if (what == "signal_window_through_ioctl")
        return signalTheWindowThroughTheSocket(true);
    return NoSandbox;
}

bool needsLandlock(const std::string& what) { return what == "read_outside" || what == "read_system_file"; }

struct Case {
    const char* what;
    int expected;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// The child in the sandbox, its verdict, as _exit code.
[[noreturn]] void sandboxedChild(const Case& c, bool landlock, const Folders& folders)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || dup2(ends[0], SocketFd) < 0 || dup2(ends[1], PeerFd) < 0)
        _exit(NoSandbox);
    SandboxOptions options;
    options.readablePaths = {folders.allowed.string()};
    options.keptDescriptors = {KeptFd, SocketFd, PeerFd};
    options.openFiles = 32;
    options.landlock = landlock;
    const SandboxReport report = enterSandbox(options);
    if (!report.ok)
        _exit(NoSandbox);
    if (report.landlockAbi == 0 && needsLandlock(c.what))
        _exit(NoLandlock);
    _exit(attempt(c.what, folders));
}

// The window stand-in: starts the child, waits for it, and passes its
// verdict on, if it lives that long.
[[noreturn]] void windowProcess(const Case& c, bool landlock, const Folders& folders)
{
    const pid_t child = fork();
    if (child < 0)
        _exit(NoSandbox);
    if (child == 0)
        sandboxedChild(c, landlock, folders);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : ChildSignalled);
}

class Sandbox : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(Sandbox, allowsOnlyWhatDecodingNeedsAndTheWindowLives)
{
    const auto& [c, landlock] = GetParam();
    Folders folders;
    const int kept = open("/dev/null", O_RDONLY);
    const int lost = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(kept, KeptFd), KeptFd);
    ASSERT_EQ(dup2(lost, LostFd), LostFd);
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0)
        windowProcess(c, landlock, folders);
    close(KeptFd);
    close(LostFd);
    close(kept);
    close(lost);
    int status = 0;
    ASSERT_EQ(waitpid(window, &status, 0), window);
    ASSERT_TRUE(WIFEXITED(status)) << "the window's process was killed by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), ChildSignalled) << "the child died of a signal";
    if (WEXITSTATUS(status) == NoLandlock)
        GTEST_SKIP() << "no Landlock in this kernel";
    EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, Sandbox,
    ::testing::Combine(
        ::testing::Values(
            Case{"read_allowed_font", Allowed}, Case{"read_outside", Refused}, Case{"read_system_file", Refused},
            Case{"write_allowed_font", Refused}, Case{"read_write_allowed_font", Refused},
            Case{"create_file", Refused}, Case{"truncate_file", Refused}, Case{"temporary_file", Refused},
            Case{"make_folder", Refused}, Case{"remove_file", Refused}, Case{"grow_memory_file", Refused},
            Case{"exec", Refused}, Case{"fork", Refused}, Case{"thread", Allowed},
            Case{"thread_in_new_user_namespace", Refused}, Case{"thread_in_new_network_namespace", Refused},
            Case{"thread_in_new_mount_namespace", Refused}, Case{"thread_in_new_host_name_namespace", Refused},
            Case{"clone3_looks_missing", Refused}, Case{"inet_socket", Refused}, Case{"unix_socket", Refused},
            Case{"socket_pair", Refused}, Case{"ptrace", Refused}, Case{"signal_parent", Refused},
            Case{"many_files", Refused}, Case{"kept_descriptor", Allowed}, Case{"other_descriptor", Refused},
            Case{"set_close_on_exec", Allowed}, Case{"set_nonblocking", Allowed}, Case{"set_socket_owner", Refused},
            Case{"set_socket_owner_ex", Refused}, Case{"set_socket_signal", Refused}, Case{"set_async", Refused},
            Case{"set_append", Refused}, Case{"lease", Refused}, Case{"ioctl_set_owner", Refused},
            Case{"ioctl_socket_process_group", Refused}, Case{"ioctl_async", Refused},
            Case{"ioctl_terminal_process_group", Refused}, Case{"ioctl_terminal_input", Refused},
            Case{"signal_window_through_fcntl", Refused}, Case{"signal_window_through_ioctl", Refused}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).what)
            + (std::get<1>(info.param) ? "_with_landlock" : "_without_landlock");
    });

// A helper started by root, or by the root of a user namespace (the way
// an unprivileged run can hold every capability): nothing of it is left.
struct Privileged {
    const char* name;
    bool userNamespace;
};
void PrintTo(const Privileged& p, std::ostream* out) { *out << p.name; }

bool becomeRootOfUserNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0)
        return false;
    auto put = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        out.flush();
        return bool(out);
    };
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        && put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

std::string field(const std::string& status, const std::string& name)
{
    const std::size_t at = status.find(name + ":\t");
    if (at == std::string::npos)
        return "(missing)";
    const std::size_t from = at + name.size() + 2;
    return status.substr(from, status.find('\n', from) - from);
}

constexpr char Unavailable[] = "unavailable";

// The child's /proc/self/status as it is inside the sandbox, and its
// secure bits, written to `out`.
[[noreturn]] void privilegedChild(const Privileged& p, int out)
{
    auto say = [out](const std::string& text) {
        [[maybe_unused]] const ssize_t written = write(out, text.data(), text.size());
    };
    if (p.userNamespace ? !becomeRootOfUserNamespace() : geteuid() != 0) {
        say(Unavailable);
        _exit(0);
    }
    const int status = open("/proc/self/status", O_RDONLY);
    if (status < 0 || field(readAll(status), "CapEff") == "0000000000000000") {
        say(Unavailable);  // root without capabilities: nothing to show
        _exit(0);
    }
    SandboxOptions options;
    options.keptDescriptors = {status, out};
    const SandboxReport report = enterSandbox(options);
    if (!report.ok) {
        say("no sandbox: " + report.error);
        _exit(0);
    }
    char buffer[4096];
    const ssize_t got = pread(status, buffer, sizeof buffer, 0);
    say(std::string(buffer, std::size_t(std::max<ssize_t>(got, 0))));
    say("Securebits:\t" + std::to_string(prctl(PR_GET_SECUREBITS)) + "\n");
    _exit(0);
}

class Capabilities : public ::testing::TestWithParam<Privileged> {};

TEST_P(Capabilities, areAllGoneAndCannotComeBack)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        privilegedChild(GetParam(), ends[1]);
    }
    close(ends[1]);
    const std::string status = readAll(ends[0]);
    close(ends[0]);
    int exit = 0;
    ASSERT_EQ(waitpid(child, &exit, 0), child);
    ASSERT_TRUE(WIFEXITED(exit)) << "the child died of signal " << WTERMSIG(exit);
    if (status == Unavailable)
        GTEST_SKIP() << GetParam().name << " is not to be had here";
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
        EXPECT_EQ(field(status, set), "0000000000000000") << set << "\n" << status;
    constexpr int Locked = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP
        | SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE
        | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
    const std::string bits = field(status, "Securebits");
    ASSERT_NE(bits, "(missing)") << status;
    EXPECT_EQ(std::stoi(bits), Locked) << status;
}

INSTANTIATE_TEST_SUITE_P(Privileged, Capabilities,
                         ::testing::Values(Privileged{"root", false},
                                           Privileged{"root_of_a_user_namespace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string statusOf(qint64 pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The real helper: no new privileges, no capabilities and a seccomp filter
// once it waits for its first request, and nothing open but its standard
// streams, its socket and Qt's own wake-up descriptor.
TEST(DecoderHelper, runsSandboxed)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start(QStringLiteral(IMAGEPOS_DECODER), {}));
    std::string status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        status = statusOf(helper.pid());
        if (status.find("Seccomp:\t2") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
    // Only root can lower the bounding set; it matters to no one else.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(field(status, set), "0000000000000000") << set << "\n" << status;
    if (geteuid() == 0) {
        EXPECT_EQ(field(status, "CapBnd"), "0000000000000000") << status;
    }

    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(helper.pid()) + "/fd")) {
        const std::string target = fs::read_symlink(entry.path()).string();
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > 3 && target != "anon_inode:[eventfd]")
            open.push_back(std::to_string(fd) + " -> " + target);
    }
    EXPECT_TRUE(open.empty()) << open.front();

    std::ifstream limits("/proc/" + std::to_string(helper.pid()) + "/limits");
    const std::string text(std::istreambuf_iterator<char>(limits), {});
    EXPECT_NE(text.find("Max file size             0                    0"), std::string::npos) << text;
}

// What helpers write to standard output and error, as the log shows it.
class HelperOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Lives to the end: the helpers' pipes are read by its event loop.
        static int argc = 1;
        static char name[] = "sandbox_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        logged().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            logged().push_back(message.toStdString());
        });
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous_);
        qunsetenv("FAKE_DECODER_MODE");
    }

    static std::vector<std::string>& logged()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    static std::unique_ptr<HelperProcess> start(const char* mode)
    {
        qputenv("FAKE_DECODER_MODE", mode);
        auto helper = std::make_unique<HelperProcess>();
        EXPECT_TRUE(helper->start(QStringLiteral(FAKE_DECODER), {}));
        return helper;
    }

    // Until `fd` can be read: the helper's "all written", or its end.
    static bool waitReadable(int fd)
    {
        pollfd watched{fd, POLLIN, 0};
        return poll(&watched, 1, 20000) == 1;
    }

    static std::vector<std::string> linesOf(int number)
    {
        const std::string prefix = "fakedecoder " + std::to_string(number) + ": ";
        std::vector<std::string> lines;
        for (const std::string& line : logged()) {
            if (line.starts_with(prefix))
                lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    // One pass of the event loop at a time, each a wake-up of the helpers'
    // pipes at most once.
    static void processEventsUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents();
    }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(HelperOutput, reachesTheLogLineByLineUnderTheHelpersNumber)
{
    const std::vector<std::string> expected = {
        "first words", "from standard output", "its own name first", "colour ?[31mred",
        std::string(1000, 'x') + "…", "after the long one", "no newline at the end",
    };
    auto first = start("output_lines");
    auto second = start("output_lines");
    const int numbers[] = {first->number(), second->number()};
    EXPECT_NE(numbers[0], numbers[1]);
    ASSERT_TRUE(waitReadable(first->socket()));
    ASSERT_TRUE(waitReadable(second->socket()));
    processEventsUntil([&] { return linesOf(numbers[0]).size() >= 6 && linesOf(numbers[1]).size() >= 6; });
    // The last line has no end: it is logged once the helper has gone.
    first.reset();
    second.reset();
    for (const int number : numbers)
        EXPECT_EQ(linesOf(number), expected) << "helper " << number;
}

TEST_F(HelperOutput, ofAHelperThatHasEndedIsLoggedAsItGoes)
{
    auto helper = start("output_last_words");
    const int number = helper->number();
    ASSERT_TRUE(waitReadable(helper->pidfd()));
    EXPECT_TRUE(linesOf(number).empty());  // no event loop has run
    helper.reset();
    EXPECT_EQ(linesOf(number), std::vector<std::string>{"last words"});
}

TEST_F(HelperOutput, isReadABoundedAmountPerWakeUp)
{
    constexpr std::size_t Written = 500;  // all in the pipe before the first read
    auto helper = start("output_flood");
    const int number = helper->number();
    ASSERT_TRUE(waitReadable(helper->socket()));
    processEventsUntil([&] { return !linesOf(number).empty(); });
    const std::size_t atFirst = linesOf(number).size();
    EXPECT_GT(atFirst, 0u);
    EXPECT_LT(atFirst, Written);
    processEventsUntil([&] { return linesOf(number).size() == Written; });
    const std::vector<std::string> lines = linesOf(number);
    ASSERT_EQ(lines.size(), Written);
    for (std::size_t i = 0; i < Written; ++i)
        EXPECT_TRUE(lines[i].starts_with("line " + std::to_string(i) + " ")) << lines[i];
}

}  // namespace
