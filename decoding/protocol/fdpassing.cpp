/*
 * Sends and receives one packet per call, with descriptors travelling beside the data as an
 * SCM_RIGHTS control message. Both directions retry when a signal interrupts them. The receiver
 * owns the descriptors it is handed and has to close them.
 */
#include "fdpassing.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

bool sendPacket(int socket, const void* data, std::size_t length, int fd, int secondFd)
{
    iovec part{const_cast<void*>(data), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    const int fds[2] = {fd, secondFd};
    // fd decides first: (-1, 7) sends none, (5, -1) sends one and (5, 7) sends both.
    const std::size_t count = fd < 0 ? 0 : secondFd < 0 ? 1 : 2;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    while (true) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error here instead of a SIGPIPE that would end
        // the process by default.
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(length);
    }
}

ReceivedPacket receivePacket(int socket, void* data, std::size_t capacity, int maxFds)
{
    ReceivedPacket packet;
    iovec part{data, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for more than one, so that extras are seen and closed rather
    // than lost open in this process.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    do {
        packet.length = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (packet.length < 0 && errno == EINTR);
    if (packet.length < 0)
        return packet;
    // No return yet: descriptors may have arrived with a truncated packet, and the loop below must
    // collect them so that they get closed.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        packet.malformed = true;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len includes the header, so CMSG_LEN(0) comes off first: with 4-byte ints, 8 bytes
        // left over mean two descriptors.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            // With maxFds 0 even the first descriptor falls through to the close below.
            if (packet.fd < 0 && maxFds >= 1) {
                packet.fd = fd;
            } else if (packet.secondFd < 0 && maxFds >= 2) {
                packet.secondFd = fd;
            } else {
                close(fd);
                packet.malformed = true;
            }
        }
    }
    // length keeps what recvmsg returned, so a caller has to look at malformed too.
    if (packet.malformed) {
        for (int* fd : {&packet.fd, &packet.secondFd}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
    return packet;
}
