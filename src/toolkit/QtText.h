#pragma once
// The one crossing between the program's texts (code page 932 bytes) and what Qt shows
// (UTF-16). Every Qt-facing module converts here and nowhere else.
#include <QString>

#include <string>
#include <string_view>

namespace lantern {

QString ToQString(std::string_view sjis);
std::string FromQString(const QString& text);

} // namespace lantern
