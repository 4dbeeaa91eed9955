#pragma once
// The record set of the board: one FrontRecord per foreground picture, the
// current picture, the picture name chosen last and the unsaved-changes flag.
// The window owns one instance and keeps its picture elements in step with it;
// nothing in here knows about windows.

#include "frontrecord.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FrontRecordSet {
public:
    // The most pictures a board can hold: counts and indices are 16-bit signed.
    static constexpr int16_t MaxFronts = 32767;

    // Told every time the unsaved-changes flag actually changes value, so the
    // window can mirror it as the enabled state of its Save item.
    using ModifiedListener = std::function<void(bool modified)>;
    void setModifiedListener(ModifiedListener listener);

    // --- reading ---
    const std::vector<FrontRecord>& FrontPos() const { return FrontPos_; }
    int16_t FrontCount() const { return FrontCount_; }
    int16_t CurFront() const { return CurFront_; }
    const std::string& FrontFile() const { return FrontFile_; }
    bool isModified() const { return modified_; }
    bool holdsRecord(int index) const;
    // Highest index FrontPos holds; empty while it holds no records.
    std::optional<int16_t> upperBound() const;
    // True when one more record would pass MaxFronts: Grow by one and Count in
    // refuse then, so callers test this before they create an element.
    bool isFull() const { return FrontCount_ >= MaxFronts; }

    // --- operations ---
    void eraseAll();                 // no records, FrontCount 0; the rest stays
    void startAfresh();              // FrontPos becomes one fresh record at index 0
    bool growByOne();                // fresh record at index FrontCount; false when full
    // Room for this many records in all, made once by a command about to
    // add thousands: the set then never grows (moving every record) meanwhile.
    void reserve(std::size_t records) { FrontPos_.reserve(std::min<std::size_t>(records, MaxFronts)); }
    bool countIn();                  // FrontCount + 1; false (and no change) at MaxFronts
    // Record index's PicFile becomes a copy of name; false when no such record.
    bool setPicFile(int index, std::string name);
    // Record index takes all five values (Open); false when no such record.
    bool setRecord(int index, FrontRecord record);
    bool storeGeometry(int index, float left, float top, float width, float height);
    void setCurrent(int16_t index);
    void setFrontFile(std::string name) { FrontFile_ = std::move(name); }
    void markModified();
    void markSaved();

    // Removes the current record (Delete). Needs FrontCount >= 2, otherwise it
    // changes nothing and returns removed == false. When CurFront names the
    // last record or none, no record moves and CurFront becomes 0; otherwise
    // records after CurFront move down by one and CurFront stays.
    struct Removal {
        bool removed = false;
        // First index whose record now holds what the next one held; equal
        // to lastIndex when nothing moved.
        int16_t movedFrom = 0;
        // Index of the record dropped at the end (the element to destroy).
        int16_t lastIndex = 0;
    };
    Removal removeCurrent();

    // What undo needs, keeping FrontCount == FrontPos.size(): a record put
    // back at index (records from index on move up by one), and the last
    // record taken off. Both refuse (false, no change) while a grown record
    // isn't counted in, or out of range; putting back refuses when full.
    bool insertRecord(int16_t index, FrontRecord record);
    bool removeLast();

private:
    void setModified(bool value);

    std::vector<FrontRecord> FrontPos_;
    int16_t FrontCount_ = 0;
    int16_t CurFront_ = 0;
    std::string FrontFile_;
    bool modified_ = false;
    ModifiedListener listener_;
};
