#include "app/UnshownLines.h"

#include <algorithm>

namespace lantern {

void TUnshownLines::Add(std::string_view Bytes, bool CrLfOnly)
{
    if (Bytes.empty())
        return;
    std::uint64_t ends = 0;
    for (std::size_t at = Bytes.find('\n'); at != std::string_view::npos; at = Bytes.find('\n', at + 1))
        ends += !CrLfOnly || (at > 0 && Bytes[at - 1] == '\r');
    lines_ += std::max<std::uint64_t>(ends, 1); // a piece without an end is a row of its own
    bytes_ += Bytes.size();
    if (Bytes.size() >= TailBytes)
        tail_.assign(Bytes.substr(Bytes.size() - TailBytes));
    else
        tail_.append(Bytes);
    if (tail_.size() > TailBytes) {
        tail_.erase(0, tail_.size() - TailBytes);
        // From the first whole line on: a line cut at its front would show as one.
        const std::size_t start = tail_.find('\n');
        tail_.erase(0, start == std::string::npos ? tail_.size() : start + 1);
    }
}

std::vector<TUnshownLines::TLine> TUnshownLines::Take(std::string_view Mark, std::string& Note)
{
    std::vector<TLine> lines;
    std::size_t start = 0;
    while (start < tail_.size()) {
        const std::size_t end = tail_.find('\n', start);
        const std::size_t next = end == std::string::npos ? tail_.size() : end + 1;
        std::size_t stop = end == std::string::npos ? next : end;
        if (end != std::string::npos && stop > start && tail_[stop - 1] == '\r')
            --stop;
        lines.push_back({tail_.substr(start, stop - start), static_cast<unsigned>(next - stop)});
        start = next;
    }
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>({lines.size(), TailLines, lines_}));
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kept));
    Note = "UNSHOWN " + std::to_string(lines_ - kept) + " " + std::string(Mark) + " line(s) went on while the window was behind ("
        + std::to_string(bytes_) + " byte in all); the last " + std::to_string(kept) + " follow";
    Reset();
    return lines;
}

} // namespace lantern
