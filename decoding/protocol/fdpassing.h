#pragma once
// One packet and at most one descriptor over a SOCK_SEQPACKET socket.

#include <cstddef>
#include <sys/types.h>

// fd -1 sends none. False when the packet did not go out whole.
bool sendPacket(int socket, const void* data, std::size_t length, int fd);

struct ReceivedPacket {
    ssize_t length = -1;  // 0 at the end of the stream, -1 on an error
    int fd = -1;          // the descriptor that came with it, close-on-exec, or -1
    bool malformed = false;  // longer than asked for, or more than one descriptor
};
// Never blocks when the socket is non-blocking; EAGAIN gives length -1 and
// errno EAGAIN.
ReceivedPacket receivePacket(int socket, void* data, std::size_t capacity);
