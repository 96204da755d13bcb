#pragma once
// TCharsetDatabase: the MIME character-set names the system knows, each with the values a
// charset key carries: InternetEncoding, CodePage, or AliasForCharset naming another entry.
// Built in and read-only; names compare without regard to the case of ASCII letters.
#include <span>
#include <string>
#include <string_view>

namespace lantern {

struct TCharsetEntry {
    const char* Name;
    int InternetEncoding;        // 0: the value is absent
    int CodePage;                // 0: the value is absent
    const char* AliasForCharset; // null: the value is absent
};

class TCharsetDatabase {
public:
    // The entry for a name, or null when the name is not registered.
    static const TCharsetEntry* Find(std::string_view name);
    // Every entry, in no particular order.
    static std::span<const TCharsetEntry> Entries();
    // The system converter's name for a code page, or null when it has none.
    static const char* ConverterName(unsigned int codePage);
};

// The program's own code page (Shift_JIS with Microsoft's extensions) and what the system's
// "ANSI", "OEM" and "thread ANSI" code-page numbers stand for.
constexpr unsigned int cpSystemAnsi = 932;
constexpr unsigned int cpAcp = 0;
constexpr unsigned int cpOemCp = 1;
constexpr unsigned int cpThreadAcp = 3;

} // namespace lantern
