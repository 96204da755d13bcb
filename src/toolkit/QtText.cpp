/*
 * Converts between code page 932 bytes and Qt strings by way of UTF-8, using the platform
 * converters in each direction.
 */
#include "toolkit/QtText.h"

#include "platform/SysUtils.h"

namespace lantern {

QString ToQString(std::string_view sjis)
{
    const std::string utf8 = SjisToUtf8(sjis);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToSjis(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace lantern
