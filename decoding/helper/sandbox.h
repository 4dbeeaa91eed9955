#pragma once
// What a decoding helper gives up before it reads its first file, for the
// rest of its life: new privileges (no_new_privs); every capability, with
// the secure bits locked, so that root's helper is as weak as anyone's;
// every system call but those decoding needs (seccomp: no exec, no sockets
// of its own, no ptrace, no file opened for writing or created, no thread
// in a namespace of its own, no descriptor or ioctl that has the kernel
// signal another process); every file but the fonts, font configuration
// and Qt plugins rendering reads (Landlock, where the kernel has it, which
// also takes away TCP and signals to other processes); room to write files
// (size limit 0), to hold many files open or to start processes; and every
// descriptor but those kept.
//
// Plain Linux calls only, so that tests can apply it in a forked child.

#include <sys/resource.h>

#include <string>
#include <vector>

struct SandboxOptions {
    // Folders and files the helper may read below, when they exist.
    std::vector<std::string> readablePaths;
    // Descriptors kept open besides 0, 1 and 2; all others are closed.
    std::vector<int> keptDescriptors;
    // The limit of address space, RLIM_INFINITY for none.
    rlim_t addressSpaceBytes = RLIM_INFINITY;
    rlim_t openFiles = 64;
    // Tests turn this off to see what the rest holds on a kernel without
    // Landlock; the helper always takes what the kernel offers.
    bool landlock = true;
};

struct SandboxReport {
    bool ok = false;
    int landlockAbi = 0;  // 0 when the kernel has no Landlock, or not used
    std::string error;    // what could not be set up, when !ok
};

SandboxReport enterSandbox(const SandboxOptions& options);

// The places rendering reads from on this system: font folders and the
// font configuration with its caches (system and the user's), and the
// folders given (Qt's plugins).
std::vector<std::string> renderingReadPaths(const std::vector<std::string>& extra);

// The Landlock ABI version the kernel offers, 0 for none.
int landlockAbiVersion();
