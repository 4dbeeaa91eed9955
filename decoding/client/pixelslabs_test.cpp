// Pictures carved out of shared slabs: each keeps its own pixels, and a
// slab outlives its last picture only while it is kept for the next ones.

#include "pixelslabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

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

constexpr int PerSlab = int(PixelSlabs::SlabBytes / PixelSlabs::MaxPictureBytes);

// Pictures of a quarter of a megabyte, enough for `slabCount` slabs, each
// filled with marker (0: left as they come); slowly enough that the slabs
// are mapped ahead in time. None then takes memory of its own, whose
// allocator may hand out again what held an earlier marker, but while
// the first slab is mapped ahead.
std::vector<QImage> fillSlabs(PixelSlabs& slabs, int slabCount, QRgb marker = 0)
{
    std::vector<QImage> pictures;
    for (int i = 0; i < slabCount * PerSlab; ++i) {
        QImage image = slabs.allocate(256, 256, QImage::Format_RGB32);
        if (marker != 0)
            image.fill(marker);
        pictures.push_back(image);
        if (i % PerSlab == PerSlab - 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pictures;
}

// Slabs that map ahead, with a slab ready: a slab and a picture past it.
void startMapping(PixelSlabs& slabs)
{
    const std::vector<QImage> first = fillSlabs(slabs, 1);
    const QImage past = slabs.allocate(256, 256, QImage::Format_RGB32);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Of as many new pictures, those that start out holding marker: memory
// mapped afresh holds zeros.
int startingWith(PixelSlabs& slabs, int slabCount, QRgb marker)
{
    int found = 0;
    for (const QImage& image : fillSlabs(slabs, slabCount))
        found += !image.isNull() && image.pixel(0, 0) == marker && image.pixel(255, 255) == marker;
    return found;
}

TEST(PixelSlabs, slabsWithoutPicturesAreTakenAgainBeforeFreshOnes)
{
    PixelSlabs slabs(1, std::chrono::minutes(1));
    startMapping(slabs);
    const QRgb marker = qRgb(1, 2, 3);
    fillSlabs(slabs, 10, marker);  // gone at once
    // The full slabs kept, and the one still being filled.
    EXPECT_GE(startingWith(slabs, 10, marker), 9 * PerSlab);
}

TEST(PixelSlabs, keptSlabsGoBackAfterAWhile)
{
    PixelSlabs slabs(1, std::chrono::milliseconds(50));
    startMapping(slabs);
    const QRgb marker = qRgb(4, 5, 6);
    fillSlabs(slabs, 10, marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Only the slab still being filled, which no picture had left.
    EXPECT_LE(startingWith(slabs, 10, marker), PerSlab);
}

TEST(PixelSlabs, keptSlabsGoBackWithTheSlabs)
{
    const uchar* address = nullptr;
    {
        PixelSlabs slabs(1, std::chrono::minutes(1));
        const std::vector<QImage> pictures = fillSlabs(slabs, 3, qRgb(7, 8, 9));
        address = pictures.front().constBits();
    }
    EXPECT_FALSE(slabStillThere(address, qRgb(7, 8, 9)));
}

}  // namespace
