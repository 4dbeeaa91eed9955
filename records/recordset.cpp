#include "recordset.h"

#include <utility>

void FrontRecordSet::setModifiedListener(ModifiedListener listener)
{
    listener_ = std::move(listener);
}

bool FrontRecordSet::holdsRecord(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < FrontPos_.size();
}

std::optional<int16_t> FrontRecordSet::upperBound() const
{
    if (FrontPos_.empty())
        return std::nullopt;
    return static_cast<int16_t>(FrontPos_.size() - 1);
}

void FrontRecordSet::eraseAll()
{
    // Swap rather than clear so the memory of a large set goes back at once.
    std::vector<FrontRecord>().swap(FrontPos_);
    FrontCount_ = 0;
}

void FrontRecordSet::startAfresh()
{
    FrontPos_.assign(1, FrontRecord{});
}

bool FrontRecordSet::growByOne()
{
    if (isFull())
        return false;
    // Cut to FrontCount first: a second Grow without Count in must still leave
    // a fresh record at index FrontCount, not the half-filled one before it.
    FrontPos_.resize(static_cast<std::size_t>(FrontCount_));
    FrontPos_.emplace_back();
    return true;
}

bool FrontRecordSet::countIn()
{
    // Counting in a record that isn't there would break FrontCount ==
    // FrontPos.size(), which every index check of the window relies on.
    if (isFull() || !holdsRecord(FrontCount_))
        return false;
    ++FrontCount_;
    return true;
}

bool FrontRecordSet::setPicFile(int index, std::string name)
{
    if (!holdsRecord(index))
        return false;
    FrontPos_[static_cast<std::size_t>(index)].PicFile = std::move(name);
    return true;
}

bool FrontRecordSet::setRecord(int index, FrontRecord record)
{
    if (!holdsRecord(index))
        return false;
    FrontPos_[static_cast<std::size_t>(index)] = std::move(record);
    return true;
}

bool FrontRecordSet::storeGeometry(int index, float left, float top, float width, float height)
{
    if (!holdsRecord(index))
        return false;
    FrontRecord& record = FrontPos_[static_cast<std::size_t>(index)];
    record.Left = left;
    record.Top = top;
    record.Width = width;
    record.Height = height;
    return true;
}

void FrontRecordSet::setCurrent(int16_t index)
{
    // CurFront is never negative; Delete's "past the end" rule copes with any
    // index at or above FrontCount, but nothing copes with one below 0.
    if (index >= 0)
        CurFront_ = index;
}

void FrontRecordSet::markModified()
{
    setModified(true);
}

void FrontRecordSet::markSaved()
{
    setModified(false);
}

void FrontRecordSet::setModified(bool value)
{
    if (modified_ == value)
        return;
    modified_ = value;
    if (listener_)
        listener_(value);
}

FrontRecordSet::Removal FrontRecordSet::removeCurrent()
{
    const int n = FrontCount_;
    // The size test guards against a call between Grow by one and Count in,
    // when the last record isn't counted yet and must not be dropped.
    if (n < 2 || FrontPos_.size() != static_cast<std::size_t>(n))
        return {};

    Removal removal;
    removal.removed = true;
    removal.lastIndex = static_cast<int16_t>(n - 1);

    const int k = CurFront_;
    if (k < n - 1) {
        for (int i = k; i <= n - 2; ++i)
            FrontPos_[static_cast<std::size_t>(i)] = FrontPos_[static_cast<std::size_t>(i) + 1];
        removal.movedFrom = static_cast<int16_t>(k);
    } else {
        CurFront_ = 0;
        removal.movedFrom = removal.lastIndex;
    }

    FrontCount_ = static_cast<int16_t>(n - 1);
    FrontPos_.pop_back();
    return removal;
}

bool FrontRecordSet::insertRecord(int16_t index, FrontRecord record)
{
    if (isFull() || index < 0 || index > FrontCount_ || FrontPos_.size() != static_cast<std::size_t>(FrontCount_))
        return false;
    FrontPos_.insert(FrontPos_.begin() + index, std::move(record));
    ++FrontCount_;
    return true;
}

bool FrontRecordSet::removeLast()
{
    if (FrontCount_ < 1 || FrontPos_.size() != static_cast<std::size_t>(FrontCount_))
        return false;
    FrontPos_.pop_back();
    --FrontCount_;
    return true;
}
