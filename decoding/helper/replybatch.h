#pragma once
// The helper's replies to small pictures, gathered into packets of several
// (decoderprotocol.h): one system call and one wake-up of the program for
// many pictures. A reply waits at most MaxReplyDelayMs: a thread of its
// own sends what waits that long, so that a slow picture after a quick one
// never holds the quick one's answer, whose time the program counts. While
// replies keep coming that thread looks every MaxReplyDelayMs by itself;
// only once it has gone quiet does a reply have to wake it, so a busy
// helper pays no wake-up per packet.

#include "decoderprotocol.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>
#include <vector>

class ReplyBatch {
public:
    explicit ReplyBatch(int socket);
    // Sends what waits; the thread stays until the process ends.
    ~ReplyBatch();
    ReplyBatch(const ReplyBatch&) = delete;
    ReplyBatch& operator=(const ReplyBatch&) = delete;

    // A reply needing no memory of the program's, with `bytes` inline
    // pixels (at most MaxInlinePixelBytes). False when the socket failed.
    bool add(const DecoderProtocol::PictureReply& reply, const void* pixels, std::size_t bytes);
    // Sends what waits now: before a packet of another kind, and before
    // the helper waits for requests.
    bool flush();

private:
    bool sendLocked();
    void sendLate();
    static void* runLate(void* self);
    // How long without a reply before the late thread stops looking.
    static constexpr std::chrono::milliseconds QuietAfter{50};

    const int socket_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::vector<char> packet_;
    std::size_t replies_ = 0;
    std::size_t pixelBytes_ = 0;
    std::chrono::steady_clock::time_point since_;
    std::chrono::steady_clock::time_point lastReply_;
    bool lateSleeps_ = true;  // the late thread waits without a timeout
    bool failed_ = false;
    bool stopping_ = false;
    bool started_ = false;
    pthread_t late_{};
};
