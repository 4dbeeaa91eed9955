#pragma once
// Plays the records of an EMF onto an image with QPainter, keeping the
// drawing state the Windows drawing interface keeps for a device context:
// mapping mode, window and viewport, world transform, the save/restore
// stack, clipping, the selected pen, brush and font, colours, modes, paths
// and the current position. The picture's frame fills the image.
//
// EMF+ records (in comments) are played by emfplusplayer.h where they are
// the picture: in files made of them alone, or marked as carrying both
// renditions with no plain drawing. A file with both draws its plain one.
//
// Takes only bytes that sanitizeEmf produced (whole records whose counts
// and bitmaps fit); every field is still read with bounds checks. Runs in
// the helper process only. Internal to the renderer.

#include <QImage>

#include <cstdint>
#include <span>

struct EmfPlayResult {
    bool framed = false;       // the header gave a frame to map onto the image
    int drawingRecords = 0;    // records that draw or change what is drawn
    int textRecords = 0;       // of those, text
    bool emfPlusOnly = false;  // EMF+ comments and no plain drawing beside them
    // Text given as glyph numbers of a face that is not installed under its
    // own name: left out, as another font's glyphs would be wrong ones.
    int skippedGlyphIndexRecords = 0;
};

// target: transparent, of the wanted pixel size.
EmfPlayResult playEmf(std::span<const uint8_t> emf, QImage& target);
