#include "app/UnshownLines.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lantern {

namespace {

// The line ends in Bytes, eight bytes at a time: a relay counts every line it passes on unseen.
std::uint64_t CountLineEnds(std::string_view Bytes, bool CrLfOnly)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u, low = 0x7f7f7f7f7f7f7f7fu;
    // The high bit of every byte of Word that is Byte.
    const auto bytesOf = [](std::uint64_t Word, unsigned char Byte) {
        const std::uint64_t x = Word ^ (Byte * ones);
        return ~(((x & low) + low) | x) & high;
    };
    std::uint64_t ends = 0;
    bool crBefore = false; // the byte before the word is a CR
    std::size_t at = 0;
    for (; at + 8 <= Bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, Bytes.data() + at, 8);
        std::uint64_t lf = bytesOf(word, '\n');
        if (CrLfOnly) {
            const std::uint64_t cr = bytesOf(word, '\r');
            lf &= cr << 8 | (crBefore ? 0x80u : 0u); // little-endian: the byte before is 8 bits lower
            crBefore = (cr >> 63) != 0;
        }
        ends += ((lf >> 7) * ones) >> 56; // the matches, one a byte, summed in the top byte
    }
    for (; at < Bytes.size(); ++at) {
        ends += Bytes[at] == '\n' && (!CrLfOnly || crBefore);
        crBefore = Bytes[at] == '\r';
    }
    return ends;
}

} // namespace

void TUnshownLines::Add(std::string_view Bytes, bool CrLfOnly)
{
    static_assert(std::endian::native == std::endian::little);
    if (Bytes.empty())
        return;
    const std::uint64_t ends = CountLineEnds(Bytes, CrLfOnly);
    lines_ += std::max<std::uint64_t>(ends, 1); // a piece without an end is a row of its own
    bytes_ += Bytes.size();
    bool cut = Bytes.size() > TailBytes;
    if (cut) {
        tail_.assign(Bytes.substr(Bytes.size() - TailBytes));
    } else {
        tail_.append(Bytes);
        cut = tail_.size() > TailBytes;
        if (cut)
            tail_.erase(0, tail_.size() - TailBytes);
    }
    if (cut) {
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
