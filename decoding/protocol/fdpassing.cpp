#include "fdpassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Enough for a packet of requests with their files and a spare.
constexpr std::size_t MaxDescriptors = 16;

bool sendParts(int socket, const iovec* parts, std::size_t partCount, const int* fds, std::size_t count)
{
    if (count > MaxDescriptors)
        return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < partCount; ++i)
        length += parts[i].iov_len;
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = partCount;
    alignas(cmsghdr) char control[CMSG_SPACE(MaxDescriptors * sizeof(int))] = {};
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
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(length);
    }
}

}  // namespace

bool sendPacket(int socket, const void* data, std::size_t length, int fd, int secondFd)
{
    return sendPacketParts(socket, data, length, nullptr, 0, fd, secondFd);
}

bool sendPacketParts(int socket, const void* head, std::size_t headLength, const void* tail, std::size_t tailLength,
                     int fd, int secondFd)
{
    const iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(tail), tailLength}};
    const int fds[2] = {fd, secondFd};
    const std::size_t count = fd < 0 ? 0 : secondFd < 0 ? 1 : 2;
    return sendParts(socket, parts, tailLength > 0 ? 2 : 1, fds, count);
}

bool sendPacketWithDescriptors(int socket, const void* data, std::size_t length, const int* fds, std::size_t count)
{
    const iovec part{const_cast<void*>(data), length};
    return sendParts(socket, &part, 1, fds, count);
}

ReceivedPacket receivePacketWithDescriptors(int socket, void* data, std::size_t capacity, int* fds, int maxFds,
                                            int& fdCount)
{
    ReceivedPacket packet;
    fdCount = 0;
    iovec part{data, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for more than allowed, so that extras are seen and closed rather
    // than lost open in this process.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (MaxDescriptors + 8))] = {};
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
            if (fdCount < maxFds) {
                fds[fdCount++] = fd;
            } else {
                close(fd);
                packet.malformed = true;
            }
        }
    }
    if (packet.malformed) {
        for (int i = 0; i < fdCount; ++i)
            close(fds[i]);
        fdCount = 0;
    }
    return packet;
}

ReceivedPacket receivePacket(int socket, void* data, std::size_t capacity, int maxFds)
{
    int fds[2] = {-1, -1};
    int count = 0;
    ReceivedPacket packet =
        receivePacketWithDescriptors(socket, data, capacity, fds, maxFds < 0 ? 0 : maxFds > 2 ? 2 : maxFds, count);
    packet.fd = count > 0 ? fds[0] : -1;
    packet.secondFd = count > 1 ? fds[1] : -1;
    return packet;
}
