// The decoders in this process, without a helper: what each damaged or
// hostile file gives.

#include "picturedecoder.h"

#include "hostilefixtures.h"
#include "metafilerender.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace HostileFixtures;

namespace {

TEST(PictureDecoder, hugeBitmapIsTooLargeWithItsSize)
{
    setReaderAllocationLimit();
    const PictureDecodeResult result = decodePictureBytes(rleBombBmp(40000, 30000), PictureDecodeParams{});
    EXPECT_EQ(result.failure, DecodeFailure::TooLarge);
    EXPECT_EQ(result.pixelSize, QSize(40000, 30000));
}

}  // namespace
