#pragma once
// ContentParams: the parameters of a Content-Type or Content-Disposition value
// ("type/subtype; name=value; ..."), read in one place for every class that needs them.
//
// Names are matched without regard to case. A value is a token (up to ";" or a line break,
// inner blanks kept, the ends trimmed) or a quoted string, where a backslash takes the next
// byte as it is; a quote never closed runs to the next ";". RFC 2231 values are joined from
// their sections (name*0, name*1*, ...) in order and their %XX escapes decoded; the charset
// the first section names comes back beside the bytes. A semicolon missing between two
// parameters is forgiven, as mail readers forgive it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern::detail {

struct ParamSyntax {
    // Bytes that open and close a quoted value: always '"'; older mail quotes with "'" too.
    std::string_view quotes;
    // A doubled quote inside a quoted value stands for one quote.
    bool doubledQuote;
    // Bytes dropped before a value that open no quoted string (the value is a token after them).
    std::string_view droppedOpeners = {};
};

inline constexpr ParamSyntax Rfc2045Params{"\"", false};

struct ParamValue {
    std::string bytes;
    // Of an RFC 2231 value; empty otherwise.
    std::string charset;

    // The value as header text: an RFC 2231 value with a charset becomes one encoded word of
    // that charset, so that it is decoded and converted wherever encoded words are.
    std::string AsHeaderText() const;
};

class ContentParams {
public:
    ContentParams(std::string_view fieldValue, ParamSyntax syntax);

    // The text before the first parameter, trimmed ("text/plain").
    std::string_view Type() const { return type_; }
    // The first parameter of that name; nothing when it is absent.
    std::optional<ParamValue> Get(std::string_view name) const;

private:
    struct Param {
        std::string name;  // lower case, without an RFC 2231 section mark
        int section = -1;  // -1: a plain parameter; else the RFC 2231 section number
        bool extended = false;
        std::string value;
    };
    void Scan(std::string_view text, ParamSyntax syntax);
    std::string_view type_;
    std::vector<Param> params_;
};

} // namespace lantern::detail
