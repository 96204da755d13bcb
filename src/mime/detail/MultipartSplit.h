#pragma once
// MultipartSplit: a multipart body cut at its delimiters, for both part trees. Each part is a
// view of the body from just after one delimiter to the start of the next; the text before
// the first is the preamble, the text after the closing one is dropped. A body cut off before
// its closing delimiter ends its last part where it ends, as mail readers take it.
#include <cstddef>
#include <string_view>
#include <vector>

namespace lantern::detail {

enum class DelimiterSyntax {
    // "--boundary" at the start of a line (or where the search starts), as written, followed
    // by "--" (the close) or CR LF.
    LineStart,
    // "--boundary" anywhere, without regard to case; a CR LF before it, "--" after it and a
    // CR LF after that belong to it when they are there.
    Anywhere,
};

struct Delimiter {
    std::size_t start = 0;
    std::size_t end = 0;
    bool closing = false;
};

// The first delimiter at or after from; false when there is none.
bool FindDelimiter(std::string_view body, std::string_view boundary, std::size_t from, DelimiterSyntax syntax,
                   Delimiter& delimiter);

struct MultipartSplit {
    bool found = false; // a delimiter at all; without one the body is all preamble
    std::string_view preamble;
    std::vector<std::string_view> parts;
};

MultipartSplit SplitMultipart(std::string_view body, std::string_view boundary, DelimiterSyntax syntax);

} // namespace lantern::detail
