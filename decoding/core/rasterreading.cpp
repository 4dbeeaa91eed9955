#include "rasterreading.h"

#include <QBuffer>
#include <QImageIOPlugin>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <array>

namespace {

// The plugins' files, in the order Qt's own search by content meets them.
// Neither takes what the other does, nor does any other reader here: their
// files start "GIF87a" or "GIF89a", and FF D8.
constexpr std::array<const char*, 2> DirectPluginFiles{"libqgif.so", "libqjpeg.so"};
constexpr std::size_t JpegPlugin = 1;

// The same plugins Qt's image reader loads from its plugin folder, loaded
// once and kept for the process's life.
const std::array<QImageIOPlugin*, DirectPluginFiles.size()>& directPlugins()
{
    static const auto plugins = [] {
        std::array<QImageIOPlugin*, DirectPluginFiles.size()> found{};
        const QString folder = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/");
        for (std::size_t i = 0; i < DirectPluginFiles.size(); ++i) {
            QPluginLoader loader(folder + QLatin1String(DirectPluginFiles[i]));
            found[i] = qobject_cast<QImageIOPlugin*>(loader.instance());
        }
        return found;
    }();
    return plugins;
}

}  // namespace

void RasterReading::preload()
{
    (void)directPlugins();
}

RasterReading::RasterReading(QIODevice* device)
{
    for (std::size_t i = 0; i < DirectPluginFiles.size(); ++i) {
        QImageIOPlugin* plugin = directPlugins()[i];
        if (handler_)
            break;
        if (!plugin || !(plugin->capabilities(device, QByteArray()) & QImageIOPlugin::CanRead))
            continue;
        if (i == JpegPlugin && readsJpegItself(device)) {
            format_ = "jpeg";
            return;
        }
        handler_.reset(plugin->create(device, QByteArray()));
        // canRead names the format, as the image reader has it do.
        if (handler_ && handler_->canRead())
            format_ = handler_->format();
        else
            handler_.reset();
    }
    if (handler_)
        return;
    reader_.emplace(device);
    reader_->setDecideFormatFromContent(true);
    reader_->setAutoTransform(false);
    format_ = reader_->format();
}

bool RasterReading::readsJpegItself(QIODevice* device)
{
    const auto* buffer = qobject_cast<const QBuffer*>(device);
    if (!buffer || buffer->pos() > buffer->data().size())
        return false;
    const QByteArray& bytes = buffer->data();
    jpeg_ = std::make_unique<JpegReading>(reinterpret_cast<const unsigned char*>(bytes.constData()) + buffer->pos(),
                                          std::size_t(bytes.size() - buffer->pos()));
    if (!jpeg_->takesIt())
        jpeg_.reset();
    return jpeg_ != nullptr;
}

QSize RasterReading::size() const
{
    if (jpeg_)
        return jpeg_->size();
    if (reader_)
        return reader_->size();
    return handler_->supportsOption(QImageIOHandler::Size) ? handler_->option(QImageIOHandler::Size).toSize()
                                                            : QSize();
}

QImage::Format RasterReading::imageFormat() const
{
    if (jpeg_)
        return QImage::Format_RGB32;
    if (reader_)
        return reader_->imageFormat();
    // A JPEG header that can't be read leaves the handler's format as it
    // was never set; only a header that gave a size gives a format.
    if (!handler_->supportsOption(QImageIOHandler::ImageFormat) || !size().isValid())
        return QImage::Format_Invalid;
    return QImage::Format(handler_->option(QImageIOHandler::ImageFormat).toInt());
}

bool RasterReading::read(QImage* image)
{
    if (jpeg_)
        return jpeg_->read(image);
    if (reader_)
        return reader_->read(image);
    // What the image reader sets before every read: the reader's default
    // quality, which the JPEG reader takes as its own default.
    if (handler_->supportsOption(QImageIOHandler::Quality))
        handler_->setOption(QImageIOHandler::Quality, -1);
    return handler_->read(image);
}
