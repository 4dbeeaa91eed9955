// A helper that breaks the protocol on purpose, the way a helper taken
// over by a hostile file might: the tests hold the program's side to
// refusing every such answer. FAKE_DECODER_MODE says how it misbehaves.

#include "decoderprotocol.h"
#include "fdpassing.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

using namespace DecoderProtocol;

namespace {

void say(int fd, const std::string& text)
{
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
}

// Diagnostics for the program's log, then one packet to say they are all
// written: the lines the log must show, a flood of them, or last words.
int chatter(const std::string& how)
{
    if (how == "output_last_words") {
        say(STDERR_FILENO, "last words\n");
        return 3;
    }
    if (how == "output_flood") {
        for (int i = 0; i < 500; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            line.resize(79, '.');
            say(STDERR_FILENO, line + "\n");
        }
    } else {
        say(STDERR_FILENO, "first words\n");
        say(STDOUT_FILENO, "from standard output\n");
        say(STDERR_FILENO, "fakedecoder: its own name first\n");
        say(STDERR_FILENO, "colour \x1b[31mred\n");
        say(STDERR_FILENO, std::string(3000, 'x') + "\n");
        say(STDERR_FILENO, "after the long one\n");
        say(STDERR_FILENO, "no newline at the end");
    }
    sendPacket(HelperSocket, "w", 1, -1);
    pause();
    return 0;
}

}  // namespace

int main()
{
    const char* mode = std::getenv("FAKE_DECODER_MODE");
    const std::string how = mode ? mode : "";
    if (how.starts_with("output_"))
        return chatter(how);
    // One request, its small file inline or as a descriptor, the spare,
    // and the staging memory as the last descriptor.
    static char received[MaxRequestPacketBytes];
    int fds[3];
    int fdCount = 0;
    const ReceivedPacket packet = receivePacketWithDescriptors(HelperSocket, received, sizeof received, fds, 3, fdCount);
    Request request;
    if (packet.length < ssize_t(sizeof request))
        return 1;
    std::memcpy(&request, received, sizeof request);
    const bool staged = request.stagingBytes != 0;
    if (fdCount < (staged ? 2 : 1))
        return 1;
    const int spare = fds[fdCount - (staged ? 2 : 1)];
    const int staging = staged ? fds[fdCount - 1] : -1;
    PictureReply reply;
    reply.id = request.id;
    reply.width = 64;
    reply.height = 64;
    reply.stride = 256;
    reply.format = 4;  // QImage::Format_RGB32
    reply.pixelWidth = 64;
    reply.pixelHeight = 64;
    reply.grant = 0;
    void* pixels = mmap(nullptr, 256 * 64, PROT_READ | PROT_WRITE, MAP_SHARED, spare, 0);
    if (pixels == MAP_FAILED)
        return 1;
    std::memset(pixels, 0x7f, 256 * 64);
    // Unless told to keep it, the mapping goes before the reply, as it must.
    if (how != "keep_mapping")
        munmap(pixels, 256 * 64);

    if (how == "too_big") {
        reply.width = reply.height = 40000;
        reply.stride = 160000;
    } else if (how == "stride_lie") {
        reply.stride = 128;
    } else if (how == "wrong_format") {
        reply.format = 3;  // Indexed8: no colour table comes with it
    } else if (how == "small_grant") {
        // Asks for a little memory, then claims a picture larger than it.
        MemoryRequest more;
        more.id = request.id;
        more.bytes = 16;
        sendPacket(HelperSocket, &more, sizeof more, -1);
        MemoryGrant grant;
        receivePacket(HelperSocket, &grant, sizeof grant);
        reply.grant = 1;
    } else if (how == "no_such_grant") {
        reply.grant = 5;
    } else if (how == "wrong_id") {
        reply.id = request.id + 1;
    } else if (how == "bad_failure") {
        reply.failure = 999;
    } else if (how == "ratio_too_high") {
        reply.rendered = 1;  // a metafile drawn sharper than asked: not what was asked for
        reply.pixelRatio = 4;
    } else if (how == "ratio_nan") {
        reply.rendered = 1;
        reply.pixelRatio = __builtin_nan("");
    } else if (how == "nan_twips") {
        reply.widthTwips = __builtin_nanf("");
    } else if (how == "garbage") {
        sendPacket(HelperSocket, "garbage", 7, -1);
        pause();
    } else if (how == "sends_descriptor") {
        sendPacket(HelperSocket, &reply, sizeof reply, fds[0]);
        pause();
    } else if (how == "silent") {
        pause();
    } else if (how.starts_with("batch")) {
        // Several replies in one packet, breaking one rule of such packets.
        std::vector<char> packet;
        const auto add = [&packet](const PictureReply& one, std::size_t pixels) {
            const std::size_t at = packet.size();
            packet.resize(at + sizeof one + pixels, 0x7f);
            std::memcpy(packet.data() + at, &one, sizeof one);
        };
        PictureReply inlined = reply;
        inlined.grant = -1;
        inlined.inlineBytes = 256 * 64;
        if (how == "batch_trailing") {
            add(inlined, inlined.inlineBytes);
            packet.resize(packet.size() + 3);  // the start of another, cut
        } else if (how == "batch_granted") {
            add(reply, 0);  // in a grant: only alone
            inlined.id = request.id + 1;
            add(inlined, inlined.inlineBytes);
        } else if (how == "batch_too_many") {
            PictureReply failed = reply;
            failed.grant = -1;
            failed.failure = 6;  // Damaged
            for (std::size_t i = 0; i <= MaxRepliesPerPacket; ++i) {
                add(failed, 0);
                ++failed.id;
            }
        } else if (how == "batch_too_many_pixels") {
            inlined.width = 96;  // 3 x 96 x 64 x 4 bytes: past the bound for inline pixels in a packet
            inlined.stride = 384;
            inlined.inlineBytes = 384 * 64;
            for (int i = 0; i < 3; ++i) {
                add(inlined, inlined.inlineBytes);
                ++inlined.id;
            }
        }
        sendPacket(HelperSocket, packet.data(), packet.size(), -1);
        pause();
    } else if (how.starts_with("staged")) {
        // The pixels in the staging memory, lying about where in one way
        // each.
        if (staging < 0)
            return 1;
        void* memory = mmap(nullptr, request.stagingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, staging, 0);
        if (memory == MAP_FAILED)
            return 1;
        std::memset(static_cast<char*>(memory) + StagingHeaderBytes + 4096, 0x7f, 256 * 64);
        reply.grant = StagedGrant;
        reply.stagedOffset = 4096;
        reply.stagedEnd = 4096 + 256 * 64;
        if (how == "staged_past_the_ring") {
            reply.stagedOffset = StagingPixelBytes - 1024;
        } else if (how == "staged_end_not_ahead") {
            reply.stagedEnd = 0;
        } else if (how == "staged_and_inline") {
            std::vector<char> inlinePixels(256 * 64, 0x7f);
            reply.inlineBytes = std::uint32_t(inlinePixels.size());
            sendPacketParts(HelperSocket, &reply, sizeof reply, inlinePixels.data(), inlinePixels.size());
            pause();
        }
    } else if (how.starts_with("inline")) {
        // The pixels in the packet, lying about them in one way each.
        reply.grant = -1;
        std::vector<char> inlinePixels(256 * 64, 0x7f);
        reply.inlineBytes = std::uint32_t(inlinePixels.size());
        if (how == "inline_short") {
            inlinePixels.resize(inlinePixels.size() / 2);  // fewer than it says
        } else if (how == "inline_size_lie") {
            inlinePixels.resize(inlinePixels.size() / 2);  // says so, but not a whole picture
            reply.inlineBytes = std::uint32_t(inlinePixels.size());
        } else if (how == "inline_too_big") {
            reply.width = reply.height = 200;  // 160000 bytes: not for inline
            reply.stride = 800;
            inlinePixels.assign(800 * 200, 0x7f);
            reply.inlineBytes = std::uint32_t(inlinePixels.size());
        } else if (how == "inline_on_failure") {
            reply.failure = 1;
        } else if (how == "inline_and_grant") {
            reply.grant = 0;
        }
        sendPacketParts(HelperSocket, &reply, sizeof reply, inlinePixels.data(), inlinePixels.size());
        pause();
    }
    sendPacket(HelperSocket, &reply, sizeof reply, -1);
    pause();  // killed by the program, or gone with it
}
