// The sandbox proves itself: a child forked from the test enters it, tries
// what a helper must never do, and reports whether the system let it. And
// the real helper, once started, runs under it.

#include "sandbox.h"

#include "helperprocess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exit codes of the child.
constexpr int Refused = 10;
constexpr int Allowed = 11;
constexpr int NoSandbox = 12;
constexpr int NoLandlock = 13;  // this kernel can't limit file access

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

int attempt(const std::string& what, const Folders& folders)
{
    const std::string allowedFile = (folders.allowed / "font.ttf").string();
    const std::string secret = (folders.forbidden / "secret.txt").string();
    auto verdict = [](bool succeeded) { return succeeded ? Allowed : Refused; };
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
        return verdict(fcntl(5, F_GETFD) >= 0);
    if (what == "other_descriptor")
        return verdict(fcntl(6, F_GETFD) >= 0);
    return NoSandbox;
}

struct Case {
    const char* what;
    int expected;
};

class Sandbox : public ::testing::TestWithParam<Case> {};

TEST_P(Sandbox, allowsOnlyWhatDecodingNeeds)
{
    const Case& c = GetParam();
    Folders folders;
    // Two descriptors open before: one to keep, one to lose.
    const int kept = open("/dev/null", O_RDONLY);
    const int lost = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(kept, 5), 5);
    ASSERT_EQ(dup2(lost, 6), 6);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SandboxOptions options;
        options.readablePaths = {folders.allowed.string()};
        options.keptDescriptors = {5};
        options.openFiles = 32;
        const SandboxReport report = enterSandbox(options);
        if (!report.ok)
            _exit(NoSandbox);
        const std::string what = c.what;
        if (report.landlockAbi == 0 && (what == "read_outside" || what == "read_system_file"))
            _exit(NoLandlock);
        _exit(attempt(c.what, folders));
    }
    close(5);
    close(6);
    close(kept);
    close(lost);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == NoLandlock)
        GTEST_SKIP() << "no Landlock in this kernel";
    EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, Sandbox,
    ::testing::Values(Case{"read_allowed_font", Allowed}, Case{"read_outside", Refused},
                      Case{"read_system_file", Refused}, Case{"write_allowed_font", Refused},
                      Case{"read_write_allowed_font", Refused}, Case{"create_file", Refused},
                      Case{"truncate_file", Refused}, Case{"temporary_file", Refused}, Case{"make_folder", Refused},
                      Case{"remove_file", Refused}, Case{"grow_memory_file", Refused}, Case{"exec", Refused},
                      Case{"fork", Refused}, Case{"thread", Allowed}, Case{"inet_socket", Refused},
                      Case{"unix_socket", Refused}, Case{"socket_pair", Refused}, Case{"ptrace", Refused},
                      Case{"signal_parent", Refused}, Case{"many_files", Refused}, Case{"kept_descriptor", Allowed},
                      Case{"other_descriptor", Refused}),
    [](const auto& info) { return std::string(info.param.what); });

std::string statusOf(qint64 pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The real helper: no new privileges and a seccomp filter once it waits
// for its first request, and nothing open but its standard streams, its
// socket and Qt's own wake-up descriptor.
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

}  // namespace
