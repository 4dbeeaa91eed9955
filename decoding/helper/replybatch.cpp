#include "replybatch.h"

#include "fdpassing.h"

#include <cstring>

using namespace DecoderProtocol;

ReplyBatch::ReplyBatch(int socket) : socket_(socket)
{
    packet_.reserve(MaxReplyPacketBytes);
}

ReplyBatch::~ReplyBatch()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        sendLocked();
    }
    waiting_.notify_all();
    if (started_)
        pthread_join(late_, nullptr);
}

bool ReplyBatch::add(const PictureReply& reply, const void* pixels, std::size_t bytes)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (replies_ == MaxRepliesPerPacket || pixelBytes_ + bytes > MaxInlinePixelBytes)
            sendLocked();
        const bool first = replies_ == 0;
        wake = first && lateSleeps_;
        const std::size_t at = packet_.size();
        packet_.resize(at + sizeof reply + bytes);
        std::memcpy(packet_.data() + at, &reply, sizeof reply);
        if (bytes > 0)
            std::memcpy(packet_.data() + at + sizeof reply, pixels, bytes);
        ++replies_;
        pixelBytes_ += bytes;
        lastReply_ = std::chrono::steady_clock::now();
        if (first)
            since_ = lastReply_;
        // Started with the first reply, inside the sandbox, whose filters
        // hold for the threads a sandboxed thread makes. A small stack: its
        // address space counts against the helper's limit for decoding.
        if (!started_) {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 64 * 1024);
            started_ = pthread_create(&late_, &attributes, runLate, this) == 0;
            pthread_attr_destroy(&attributes);
        }
        // Without that thread nothing may wait.
        if (!started_)
            sendLocked();
    }
    if (wake)
        waiting_.notify_one();
    return !failed_;
}

bool ReplyBatch::flush()
{
    const std::lock_guard lock(mutex_);
    return sendLocked();
}

bool ReplyBatch::sendLocked()
{
    if (replies_ > 0 && !failed_)
        failed_ = !sendPacket(socket_, packet_.data(), packet_.size(), -1);
    packet_.clear();
    replies_ = 0;
    pixelBytes_ = 0;
    return !failed_;
}

void* ReplyBatch::runLate(void* self)
{
    static_cast<ReplyBatch*>(self)->sendLate();
    return nullptr;
}

void ReplyBatch::sendLate()
{
    const auto delay = std::chrono::milliseconds(MaxReplyDelayMs);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lateSleeps_ = true;
        waiting_.wait(lock, [this] { return stopping_ || replies_ > 0; });
        lateSleeps_ = false;
        // Looks every delay while replies come, sending what waited that
        // long; the helper sends the rest itself as packets fill or before
        // it waits for requests.
        while (!stopping_) {
            const auto now = std::chrono::steady_clock::now();
            if (replies_ > 0 && now >= since_ + delay)
                sendLocked();
            if (replies_ == 0 && now >= lastReply_ + QuietAfter)
                break;
            waiting_.wait_until(lock, replies_ > 0 ? since_ + delay : now + delay, [this] { return stopping_; });
        }
    }
}
