/*
 * Cuts a multipart body into views at its boundary delimiters. SplitMultipart calls FindDelimiter
 * again and again, each search starting at the previous delimiter's end, so parts never overlap,
 * and stops at the first closing delimiter. All offsets index the body, and the returned views
 * borrow it, so the body must outlive them.
 */
#include "mime/detail/MultipartSplit.h"

#include <algorithm>

namespace lantern::detail {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameCaseless(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// "--" and the boundary at at.
bool DashBoundaryAt(std::string_view body, std::size_t at, std::string_view boundary, bool caseless)
{
    // at comes from find, so it is below the size and the subtraction cannot wrap; the test leaves
    // room for "--" and the whole boundary.
    if (body.size() - at < boundary.size() + 2 || body.substr(at, 2) != "--")
        return false;
    const std::string_view written = body.substr(at + 2, boundary.size());
    return caseless ? SameCaseless(written, boundary) : written == boundary;
}

} // namespace

bool FindDelimiter(std::string_view body, std::string_view boundary, std::size_t from, DelimiterSyntax syntax,
                   Delimiter& delimiter)
{
    const bool lineStart = syntax == DelimiterSyntax::LineStart;
    for (std::size_t at = from; (at = body.find("--", at)) != std::string_view::npos; ++at) {
        // at == from counts as a line start, since a search resumes just past the previous
        // delimiter's CR LF.
        if (lineStart && at != from && body[at - 1] != '\n')
            continue;
        if (!DashBoundaryAt(body, at, boundary, !lineStart))
            continue;
        std::size_t end = at + 2 + boundary.size();
        const std::string_view rest = body.substr(end);
        delimiter.closing = rest.substr(0, 2) == "--";
        if (lineStart) {
            // Example: "--b\r\nx\r\n--b--" with boundary "b" gives a first delimiter ending at 5,
            // a closing one starting at 8, and the part "x\r\n".
            if (!delimiter.closing && rest.substr(0, 2) != "\r\n")
                continue;
            end += 2;
        } else {
            if (delimiter.closing)
                end += 2;
            if (body.substr(end, 2) == "\r\n")
                end += 2;
        }
        // at >= from + 2 keeps the borrowed CR LF from reaching back into the previous delimiter.
        delimiter.start = !lineStart && at >= from + 2 && body.substr(at - 2, 2) == "\r\n" ? at - 2 : at;
        delimiter.end = end;
        return true;
    }
    return false;
}

MultipartSplit SplitMultipart(std::string_view body, std::string_view boundary, DelimiterSyntax syntax)
{
    MultipartSplit split;
    Delimiter delimiter;
    if (!FindDelimiter(body, boundary, 0, syntax, delimiter)) {
        split.preamble = body;
        return split;
    }
    split.found = true;
    split.preamble = body.substr(0, delimiter.start);
    std::size_t rest = delimiter.end;
    bool closed = delimiter.closing;
    while (!closed && FindDelimiter(body, boundary, rest, syntax, delimiter)) {
        split.parts.push_back(body.substr(rest, delimiter.start - rest));
        rest = delimiter.end;
        closed = delimiter.closing;
    }
    if (!closed)
        split.parts.push_back(body.substr(rest));
    return split;
}

} // namespace lantern::detail
