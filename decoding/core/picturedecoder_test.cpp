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


#include "svgguard.h"

#include <QPainter>

namespace {

bool anyPixelNear(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200 && std::abs(qRed(p) - qRed(colour)) < 20 && std::abs(qGreen(p) - qGreen(colour)) < 20
                && std::abs(qBlue(p) - qBlue(colour)) < 20)
                return true;
        }
    }
    return false;
}

// libemf2svg puts EMF text into CDATA; text that closes it goes on as
// markup. The image it names must never be opened or painted.
TEST(PictureDecoder, emfTextInjectingAnImageIsHarmless)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    QImage red(200, 200, QImage::Format_RGB32);
    red.fill(qRgb(250, 0, 0));
    ASSERT_TRUE(red.save(secret, "PNG"));

    const MetafileRenderResult rendered = renderMetafile(injectingEmf(secret), QSize(200, 200));
    if (rendered.ok())
        EXPECT_FALSE(anyPixelNear(rendered.image, qRgb(250, 0, 0))) << "the injected image was painted";
}

struct GuardCase {
    const char* name;
    const char* svg;
    const char* mustKeep;   // empty when nothing in particular
    const char* mustLose;   // empty when the whole SVG is refused
};

const GuardCase guardCases[] = {
    {"file_image", R"svg(<svg xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="file:///etc/x.png" width="5"/></svg>)svg",
     "width=\"5\"", "file:"},
    {"url_image", R"svg(<svg><image href="http://example.com/a.png"/></svg>)svg", "<image", "http:"},
    {"relative_image", R"svg(<svg><image href="a.png"/></svg>)svg", "<image", "a.png"},
    {"inside_link", R"svg(<svg><use href="#shape"/><rect id="shape"/></svg>)svg", "#shape", ""},
    {"png_data", R"svg(<svg><image href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="/></svg>)svg", "iVBORw0KGgo", ""},
    {"svg_data", R"svg(<svg><image href="data:image/png;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4="/></svg>)svg",
     "<image", "PHN2Zy"},
    {"style_url", R"svg(<svg><rect style="fill:url(http://example.com/p.svg#g)"/><rect fill="url(#g)"/></svg>)svg",
     "url(#g)", "example.com"},
    {"style_import", R"svg(<svg><style>@import url(file:///etc/x.css);</style><rect/></svg>)svg", "<rect", "@import"},
    {"script", R"svg(<svg><script>alert(1)</script><rect/></svg>)svg", "<rect", "alert"},
    {"foreign", R"svg(<svg><foreignObject><iframe src="file:///etc/passwd"/></foreignObject><rect/></svg>)svg", "<rect",
     "passwd"},
    {"stylesheet_pi", R"svg(<?xml-stylesheet href="file:///etc/x.css"?><svg><rect/></svg>)svg", "<rect", "x.css"},
    {"entity", R"svg(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg><text>&x;</text></svg>)svg", "", ""},
    {"not_xml", R"svg(<svg><rect></svg>)svg", "", ""},
};

class SvgGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(SvgGuard, takesOutEveryOutsideReference)
{
    const GuardCase& c = GetParam();
    const std::optional<QByteArray> guarded = withoutExternalReferences(QByteArray(c.svg));
    if (!*c.mustKeep) {
        EXPECT_FALSE(guarded.has_value()) << guarded.value_or(QByteArray()).constData();
        return;
    }
    ASSERT_TRUE(guarded.has_value());
    EXPECT_TRUE(guarded->contains(c.mustKeep)) << guarded->constData();
    if (*c.mustLose)
        EXPECT_FALSE(guarded->contains(c.mustLose)) << guarded->constData();
}

INSTANTIATE_TEST_SUITE_P(Cases, SvgGuard, ::testing::ValuesIn(guardCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
