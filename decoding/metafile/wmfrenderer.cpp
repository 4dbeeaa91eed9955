// The WMF path: the file prepared for libwmf's record player, the player
// run over it with the QPainter drawing layer.

#include "metafilecheck.h"
#include "metafilerender.h"
#include "rasterops.h"
#include "wmfpainterdevice.h"

#include <libwmf/api.h>

namespace {

// wmf_lite_create insists on a function that sets up the device layer; the
// layer is installed once the API exists, so this one has nothing to do.
void noDeviceYet(wmfAPI*) {}

class LiteApi {
public:
    LiteApi()
    {
        wmfAPI_Options options{};
        options.function = noDeviceYet;
        // Quiet: the helper's output is its replies. Lenient: a clip region
        // selected before it exists is no reason to lose the picture.
        const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_lite_create(&api_, flags, &options) != wmf_E_None)
            api_ = nullptr;
    }
    LiteApi(const LiteApi&) = delete;
    LiteApi& operator=(const LiteApi&) = delete;
    ~LiteApi()
    {
        if (api_)
            wmf_lite_destroy(api_);
    }
    wmfAPI* get() const { return api_; }

private:
    wmfAPI* api_ = nullptr;
};

}  // namespace

MetafileRenderResult renderWmf(const QByteArray& bytes, QSize pixels, const MetafileCanvas& canvas)
{
    auto prepared =
        prepareWmfForPlayer({reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
    if (!prepared)
        return {QImage(), MetafileProblem::Damaged};
    return rasterops::drawPicture(pixels, canvas, rasterops::wmfUsesRasterOps(prepared->bytes), [&](QImage& image) {
        // Declared before the API, so the player is gone before its device.
        WmfPainterDevice device(image, prepared->mirrorX, prepared->mirrorY);
        LiteApi api;
        if (!api.get())
            return MetafileProblem::CannotDraw;
        device.install(api.get());
        wmf_mem_open(api.get(), prepared->bytes.data(), long(prepared->bytes.size()));
        wmfD_Rect bounds;
        if (wmf_scan(api.get(), 0, &bounds) != wmf_E_None || wmf_play(api.get(), 0, &bounds) != wmf_E_None
            || !device.sawFrame())
            return MetafileProblem::Damaged;
        wmf_mem_close(api.get());
        return MetafileProblem::None;
    });
}
