#pragma once
// A decoded picture with its own size in twips. Copies share the decoded
// pixels, so every element that shows the same file holds one image.

#include <QImage>
#include <memory>

class Picture {
public:
    Picture() = default;  // the empty picture: shows nothing

    // drawing: a metafile, drawn at the image's ratio; it can be drawn
    // again with more pixels for a zoomed view. Opaque when the image's
    // format has no alpha: the decoder gives opaque pixels as RGB32.
    Picture(QImage image, float widthTwips, float heightTwips, bool drawing = false);

    // A framed box with a cross, shown where a named picture can't be loaded,
    // so the element stays visible and can still be dragged.
    static Picture placeholder();
    static constexpr float PlaceholderTwips = 480;

    bool isEmpty() const { return !data_; }
    bool isPlaceholder() const { return data_ && data_->placeholder; }
    bool isDrawing() const { return data_ && data_->drawing; }
    // Tells pictures apart by their pixels: equal for copies of one.
    const void* identity() const { return data_.get(); }
    // Read-only, so drawing it on any thread is safe.
    const QImage& image() const;
    // What painting asks of every picture it draws, known once: whether
    // it has transparent pixels, and its size in the board's pixels.
    bool isOpaque() const { return data_ && data_->opaque; }
    QSize shownSize() const { return data_ ? data_->shownSize : QSize(); }
    float widthTwips() const { return data_ ? data_->widthTwips : 0; }
    float heightTwips() const { return data_ ? data_->heightTwips : 0; }

    // Same decoded pixels (not merely equal ones).
    bool sharesWith(const Picture& other) const { return data_ == other.data_; }
    // How many holders share these pixels (0 for the empty picture).
    long useCount() const { return data_.use_count(); }

private:
    struct Data {
        QImage image;
        float widthTwips = 0;
        float heightTwips = 0;
        bool placeholder = false;
        bool drawing = false;
        bool opaque = false;
        QSize shownSize;
    };
    std::shared_ptr<const Data> data_;
};
