/*
 * Copies an SVG document token by token from an XML reader to an XML writer, leaving out what
 * refers outside the document. Script, foreignObject and iframe elements go with all their
 * contents, while an attribute that points elsewhere is dropped alone and its element stays. Style
 * text is held back until its end tag, so that it can be judged as a whole. A DTD, an unresolved
 * entity or a parse error yields no document at all.
 */
#include "svgguard.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Inline pictures QtSvg decodes by their content, whatever type they
// claim: only the raster types without references of their own pass.
bool isPlainRasterData(QStringView uri)
{
    const qsizetype comma = uri.indexOf(u',');
    if (comma < 0 || !uri.left(comma).endsWith(u";base64", Qt::CaseInsensitive))
        return false;
    // 64 base64 characters decode to at most 48 bytes, ample for signatures of up to four. The
    // claimed type is not consulted: SVG data labelled as PNG starts with none of these and is
    // refused.
    const QByteArray head = QByteArray::fromBase64(uri.mid(comma + 1, 64).toLatin1());
    return head.startsWith("\x89PNG") || head.startsWith("\xFF\xD8\xFF") || head.startsWith("BM")
        || head.startsWith("GIF8");
}

// Anything but a fragment or an accepted inline picture counts as outside, including relative file
// names and an empty link.
bool isInsideDocument(QStringView link)
{
    const QStringView trimmed = link.trimmed();
    if (trimmed.startsWith(u'#'))
        return true;
    if (trimmed.startsWith(u"data:", Qt::CaseInsensitive))
        return isPlainRasterData(trimmed);
    return false;
}

// Every url(...) in a value must point inside the document.
bool urlsStayInside(QStringView value)
{
    // Captures the target without quotes or surrounding space: url( '#a' ) gives #a. A value with
    // no url( has no matches and depends on the @import test alone.
    static const QRegularExpression url(QStringLiteral(R"(url\s*\(\s*['"]?\s*([^'")\s]*))"),
                                        QRegularExpression::CaseInsensitiveOption);
    auto matches = url.globalMatch(value);
    while (matches.hasNext()) {
        if (!isInsideDocument(matches.next().capturedView(1)))
            return false;
    }
    return !value.contains(u"@import", Qt::CaseInsensitive);
}

bool isDroppedElement(QStringView name)
{
    // Without a colon indexOf gives -1, so mid(0) keeps the whole name; svg:script becomes script.
    const QStringView local = name.mid(name.indexOf(u':') + 1);
    return local == u"script" || local == u"foreignObject" || local == u"iframe";
}

bool isLink(QStringView attributeName)
{
    const QStringView local = attributeName.mid(attributeName.indexOf(u':') + 1);
    return local == u"href" || local == u"src";
}

}  // namespace

std::optional<QByteArray> withoutExternalReferences(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    // Prefixes and namespace declarations pass through as written.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    out.reserve(svg.size());
    QXmlStreamWriter writer(&out);
    int skipDepth = 0;  // inside a dropped element
    QString styleText;
    bool inStyle = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
        case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: return std::nullopt;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (skipDepth > 0 || isDroppedElement(name)) {
                // Counts every element opened inside the dropped one, whatever its name, so that
                // only the matching end tag brings the depth back to 0.
                ++skipDepth;
                break;
            }
            writer.writeStartElement(name.toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView attributeName = attribute.qualifiedName();
                const QStringView value = attribute.value();
                // A link attribute is judged as one whole address, any other only by the url(...)
                // and @import in it, so fill="url(#g)" stays.
                if (isLink(attributeName) ? !isInsideDocument(value) : !urlsStayInside(value))
                    continue;
                writer.writeAttribute(attributeName.toString(), value.toString());
            }
            inStyle = name.endsWith(u"style");
            styleText.clear();
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipDepth > 0) {
                --skipDepth;
                break;
            }
            // One outside reference costs the whole sheet, leaving the style element empty. Text
            // from CDATA is written escaped here, which reads back the same.
            if (inStyle && urlsStayInside(styleText))
                writer.writeCharacters(styleText);
            inStyle = false;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (skipDepth > 0)
                break;
            if (inStyle)
                styleText += reader.text();
            else if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:  // a style sheet can come this way
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::Invalid: break;
        }
    }
    // An error also ends the loop, so it must be checked before the partly written output is
    // returned.
    if (reader.hasError())
        return std::nullopt;
    return out;
}
