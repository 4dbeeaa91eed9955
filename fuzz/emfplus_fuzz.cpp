// libFuzzer over the EMF+ player: the input is a stream of EMF+ records,
// put after an EMF+ header in the comments of a small EMF (one comment, or
// split where the input says, so records and objects cross comments), then
// rendered as the helper renders metafiles. Mutations reach the records'
// fields directly instead of breaking the EMF around them. Besides not
// crashing or reading out of bounds: the render succeeds at the size asked
// for.

#include "emfpluswriter.h"
#include "metafilerender.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const QSize Pixels(48, 32);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says whether the file claims a plain rendition too,
    // and where the records are cut into two comments.
    const bool dual = data[0] & 1;
    const std::size_t cut = std::min<std::size_t>(size - 1, std::size_t(data[0] >> 1) * 16);
    EmfPlusWriter writer(EmfWriter({0, 0, 47, 31}, {0, 0, 1270, 847}), dual);
    writer.rawBytes(std::vector<uint8_t>(data + 1, data + 1 + cut)).flush();
    writer.rawBytes(std::vector<uint8_t>(data + 1 + cut, data + size));
    const std::vector<uint8_t> bytes = writer.bytes();
    const MetafileRenderResult rendered =
        renderMetafile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), Pixels);
    require(rendered.ok() ? rendered.image.size() == Pixels : rendered.image.isNull());
    return 0;
}
