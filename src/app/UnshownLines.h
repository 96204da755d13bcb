#pragma once
// Lines of one side of a relayed connection that went on while its window was too far behind
// to show them: a relay never waits for its window. They are counted, and the last few kept,
// so that once the window has caught up it can say how many it missed and show how they ended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TUnshownLines {
public:
    static constexpr std::size_t TailLines = 16;
    static constexpr std::size_t TailBytes = 4096;

    struct TLine {
        std::string Text; // without its line end
        unsigned LineEnd; // its length (2 CR LF, 1 LF, 0 none)
    };

    // Bytes that went on unshown: whole lines, each with its line end (LF, or CR LF when
    // CrLfOnly), or one piece of a line too long to wait for its end.
    void Add(std::string_view Bytes, bool CrLfOnly);
    bool Any() const { return lines_ > 0; }
    // The last lines (at most TailLines), oldest first, and in Note how many went before them
    // unshown ("UNSHOWN 8400 C> line(s) went on ..."; Mark names the side). Starts afresh.
    std::vector<TLine> Take(std::string_view Mark, std::string& Note);
    void Reset() { *this = TUnshownLines(); }

private:
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
    std::string tail_; // the newest bytes added, from a line's start
};

} // namespace lantern
