// Pictures carved out of shared slabs: each keeps its own pixels, and a
// slab goes back to the system with its last picture, not before.

#include "pixelslabs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether any mapping of this process covers the address.
bool mapped(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to)
            return true;
    }
    return false;
}

struct SizeCase {
    int width;
    int height;
    bool fits;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, picturesUpToTheBoundComeWithRowsOfTheirOwnWidth)
{
    const SizeCase c = GetParam();
    PixelSlabs slabs;
    const QImage image = slabs.allocate(c.width, c.height, QImage::Format_RGB32);
    ASSERT_EQ(!image.isNull(), c.fits);
    if (c.fits) {
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(image.bytesPerLine(), c.width * 4);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.constBits()) % 64, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, Sizes,
                         ::testing::Values(SizeCase{1, 1, true}, SizeCase{32, 32, true}, SizeCase{256, 256, true},
                                           SizeCase{257, 256, false}, SizeCase{0, 5, false},
                                           SizeCase{5, -1, false}));

// With one thread mapping slabs ahead, and with several.
class Mappers : public ::testing::TestWithParam<int> {};

TEST_P(Mappers, eachPictureKeepsItsOwnPixels)
{
    PixelSlabs slabs(GetParam());
    std::vector<QImage> images;
    // Enough for several slabs, of sizes that don't fall on cache lines.
    constexpr int Count = 20000;
    for (int i = 0; i < Count; ++i) {
        QImage image = slabs.allocate(13 + i % 7, 11, QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(image.isNull());
        image.fill(qRgba(i % 256, i / 256 % 256, 7, 255));
        images.push_back(image);
    }
    for (int i = 0; i < Count; ++i) {
        const QImage& image = images[std::size_t(i)];
        EXPECT_EQ(image.pixel(0, 0), qRgba(i % 256, i / 256 % 256, 7, 255)) << i;
        EXPECT_EQ(image.pixel(image.width() - 1, 10), qRgba(i % 256, i / 256 % 256, 7, 255)) << i;
    }
}

// The pool's threads take pictures from one set of slabs at once.
TEST_P(Mappers, picturesTakenOnSeveralThreadsAtOnceKeepTheirOwnPixels)
{
    PixelSlabs slabs(GetParam());
    constexpr int Threads = 4;
    constexpr int PerThread = 3000;
    std::vector<std::vector<QImage>> images(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Some large enough that slabs fill fast and the mappers
                // fall behind.
                QImage image = slabs.allocate(i % 5 == 0 ? 200 : 9, 40, QImage::Format_RGB32);
                if (image.isNull())
                    return;
                image.fill(qRgb(t, i % 256, i / 256));
                images[std::size_t(t)].push_back(image);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(images[std::size_t(t)].size(), std::size_t(PerThread)) << "thread " << t;
        for (int i = 0; i < PerThread; ++i) {
            const QImage& image = images[std::size_t(t)][std::size_t(i)];
            const QRgb wanted = qRgb(t, i % 256, i / 256);
            ASSERT_EQ(image.pixel(0, 0), wanted) << t << " " << i;
            ASSERT_EQ(image.pixel(image.width() - 1, 39), wanted) << t << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AheadOfTheNeed, Mappers, ::testing::Values(1, 3));

TEST(PixelSlabs, slabStaysWhileAPictureInItLives)
{
    const uchar* address = nullptr;
    QImage kept;
    {
        PixelSlabs slabs;
        kept = slabs.allocate(64, 64, QImage::Format_RGB32);
        address = kept.constBits();
        for (int i = 0; i < 10; ++i)
            slabs.allocate(64, 64, QImage::Format_RGB32);
        EXPECT_TRUE(mapped(address));
    }
    EXPECT_TRUE(mapped(address)) << "a picture of the slab still lives";
    kept = QImage();
    EXPECT_FALSE(mapped(address));
}

// Whether the slab whose first picture was at `address`, filled with
// `marker`, is still there: once it is gone, the range may be mapped again
// for something else, but never holds the marker.
bool slabStillThere(const uchar* address, QRgb marker)
{
    if (!mapped(address))
        return false;
    const auto* pixels = reinterpret_cast<const QRgb*>(address);
    for (int i = 0; i < 16; ++i) {
        if (pixels[i] != marker)
            return false;
    }
    return true;
}

TEST(PixelSlabs, fullSlabWithoutPicturesGoesAtOnce)
{
    PixelSlabs slabs;
    const int perSlab = int(PixelSlabs::SlabBytes / PixelSlabs::MaxPictureBytes);
    const QRgb marker = qRgb(1, 2, 3);
    const uchar* first = nullptr;
    {
        QImage image = slabs.allocate(256, 256, QImage::Format_RGB32);
        image.fill(marker);
        first = image.constBits();
    }
    for (int i = 1; i < perSlab; ++i)
        slabs.allocate(256, 256, QImage::Format_RGB32);
    EXPECT_TRUE(slabStillThere(first, marker)) << "still being filled";
    // The next picture, in the next slab or, while none is mapped yet, in
    // memory of its own.
    const QImage next = slabs.allocate(256, 256, QImage::Format_RGB32);
    ASSERT_FALSE(next.isNull());
    EXPECT_FALSE(slabStillThere(first, marker));
    EXPECT_TRUE(mapped(next.constBits()));
}

}  // namespace
