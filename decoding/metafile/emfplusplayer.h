#pragma once
// Plays EMF+ records (carried in EMR_COMMENT records) onto the image the
// EMF player draws on: the object table, the world and page transforms,
// save and restore, containers, clipping, rendering hints, and the drawing
// records. The EMF player hands it each comment; it says whether the plain
// records that follow are to be drawn too (after GetDC). Internal to the
// renderer.

#include "emfplusobjects.h"

#include <QPainter>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emfplus {

class PlusPlayer {
public:
    // deviceToImage maps the reference device's pixels (those of the EMF
    // records) onto the image; deviceScale is image pixels per device
    // pixel. fileBytes bounds what an object split over records may add up
    // to. drawDual: a file with both renditions is drawn by this one.
    PlusPlayer(QPainter& painter, const QImage& target, const QTransform& deviceToImage, double deviceScale,
               std::size_t fileBytes, bool drawDual);

    // The data of one EMF+ comment, after its "EMF+" mark.
    void playComment(std::span<const uint8_t> records);

    bool sawHeader() const { return sawHeader_; }
    // The header said the file carries a plain rendition too.
    bool dual() const { return dual_; }
    // The EMF+ records draw the picture: the file has no plain rendition,
    // or its EMF+ one was chosen. Plain records then draw only after GetDC.
    bool active() const { return sawHeader_ && !ignoring_; }
    // The last EMF+ record was GetDC: plain records now draw.
    bool gdiAllowed() const { return getDc_; }
    int drawingRecords() const { return drawingRecords_; }
    int textRecords() const { return textRecords_; }

private:
    struct Record {
        uint16_t type;
        uint16_t flags;
        std::span<const uint8_t> data;
    };
    struct State {
        QTransform world;
        uint32_t pageUnit = UnitDisplay;
        double pageScale = 1;
        std::optional<QPainterPath> clip;  // image pixels; nullopt: none
        bool antialias = false;
        bool textAntialias = true;
        bool sourceCopy = false;
        bool halfPixel = false;
    };
    struct Saved {
        uint32_t id;
        State state;
    };
    struct Pending {
        uint16_t flags = 0;
        uint32_t total = 0;
        std::vector<uint8_t> bytes;
    };

    void record(const Record& r);
    void header(const Record& r);

    // Objects.
    void object(const Record& r);
    void store(uint16_t flags, std::span<const uint8_t> bytes);
    template <class T> const T* find(uint32_t id) const;
    std::optional<Brush> brushOf(const Record& r, uint32_t brushField) const;

    // Transforms and state.
    double unitPixels(uint32_t unit) const;
    QTransform pageTransform() const;
    QTransform toImage() const;
    double worldPerUnit(uint32_t unit) const;
    void setWorld(const QTransform& next);
    void transformRecord(const Record& r);
    void save(uint32_t id);
    void restore(uint32_t id);
    void beginContainer(const Record& r);
    void clipRecord(const Record& r);
    void combineClip(const QPainterPath& area, uint32_t mode);
    QPainterPath everything() const;

    // Drawing.
    void prepare(bool fill);
    void fill(const QPainterPath& world, const Brush& brush);
    void stroke(const QPainterPath& world, const Pen& pen);
    void draw(const Record& r);
    void shapes(const Record& r);
    QPainterPath arc(const QRectF& box, double start, double sweep, bool pie) const;
    void curve(const Record& r);
    QPainterPath cardinal(const std::vector<QPointF>& points, double tension, bool closed, std::size_t first,
                          std::size_t segments) const;

    // Text and images.
    void drawString(const Record& r);
    void drawDriverString(const Record& r);
    void drawImage(const Record& r);
    QFont fontOf(const Font& font, double* pixels) const;
    QTransform textSpace(double* scale) const;

    QPainter& painter_;
    const QImage& target_;
    QTransform deviceToImage_;
    double deviceScale_;
    std::size_t fileBytes_;
    bool drawDual_;
    QSizeF dpi_{96, 96};

    bool sawHeader_ = false;
    bool dual_ = false;
    bool getDc_ = false;
    bool ignoring_ = false;  // a dual file drawn by its plain records
    int drawingRecords_ = 0;
    int textRecords_ = 0;

    State state_;
    std::vector<Saved> saved_;
    std::array<Object, ObjectTableSize> objects_;
    std::optional<Pending> pending_;
};

}  // namespace emfplus
