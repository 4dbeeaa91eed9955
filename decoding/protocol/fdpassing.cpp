#include "fdpassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

bool sendPacket(int socket, const void* data, std::size_t length, int fd)
{
    iovec part{const_cast<void*>(data), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    while (true) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(length);
    }
}

ReceivedPacket receivePacket(int socket, void* data, std::size_t capacity)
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
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        packet.malformed = true;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (packet.fd < 0) {
                packet.fd = fd;
            } else {
                close(fd);
                packet.malformed = true;
            }
        }
    }
    if (packet.malformed && packet.fd >= 0) {
        close(packet.fd);
        packet.fd = -1;
    }
    return packet;
}
