#pragma once
// A table keyed by tickets handed out in ascending order, as the decoding
// service and the picture loader hand theirs out: each entry is found by
// its distance from the oldest one still held, with no hashing and no
// allocation per entry. Entries are mostly taken out in about the order
// they came in; the oldest one held keeps every later slot, taken or not.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

template <typename Value>
class TicketTable {
public:
    using Ticket = std::uint64_t;

    // False, and nothing held, for a ticket not above every one before.
    bool insert(Ticket ticket, Value value)
    {
        if (size_ == 0) {
            slots_.clear();
            base_ = ticket;
        } else if (ticket < base_ + slots_.size()) {
            return false;
        }
        slots_.resize(std::size_t(ticket - base_));
        slots_.emplace_back(std::move(value));
        ++size_;
        return true;
    }

    const Value* find(Ticket ticket) const
    {
        if (ticket < base_ || ticket - base_ >= slots_.size() || !slots_[std::size_t(ticket - base_)])
            return nullptr;
        return &*slots_[std::size_t(ticket - base_)];
    }
    bool contains(Ticket ticket) const { return find(ticket) != nullptr; }

    std::optional<Value> take(Ticket ticket)
    {
        if (!find(ticket))
            return std::nullopt;
        std::optional<Value> taken = std::exchange(slots_[std::size_t(ticket - base_)], std::nullopt);
        --size_;
        while (!slots_.empty() && !slots_.front()) {
            slots_.pop_front();
            ++base_;
        }
        return taken;
    }
    bool erase(Ticket ticket) { return take(ticket).has_value(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear()
    {
        slots_.clear();
        size_ = 0;
    }

    // Every entry held, oldest first.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i])
                visit(base_ + i, *slots_[i]);
        }
    }

private:
    std::deque<std::optional<Value>> slots_;  // slots_[i] holds ticket base_ + i
    Ticket base_ = 0;
    std::size_t size_ = 0;
};
