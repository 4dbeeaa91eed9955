#pragma once
// One packet and at most two descriptors over a SOCK_SEQPACKET socket.

#include <cstddef>
#include <sys/types.h>

// fd -1 sends none. False when the packet did not go out whole.
bool sendPacket(int socket, const void* data, std::size_t length, int fd, int secondFd = -1);

struct ReceivedPacket {
    ssize_t length = -1;  // 0 at the end of the stream, -1 on an error
    int fd = -1;          // the descriptors that came with it, close-on-exec, or -1
    int secondFd = -1;
    bool malformed = false;  // longer than asked for, or more descriptors than allowed
};
// Never blocks when the socket is non-blocking; EAGAIN gives length -1 and
// errno EAGAIN. Descriptors past maxFds make the packet malformed; a
// malformed packet keeps none open.
ReceivedPacket receivePacket(int socket, void* data, std::size_t capacity, int maxFds = 1);
