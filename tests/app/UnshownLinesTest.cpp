// Lines a relay passed on unseen: how many, and the last of them, whatever their line ends and
// wherever the ends fall.
#include "app/UnshownLines.h"

#include <gtest/gtest.h>

#include <random>

using namespace lantern;

namespace {

// The count the note must give, the slow way.
std::uint64_t LinesIn(const std::string& Bytes, bool CrLfOnly)
{
    std::uint64_t lines = 0;
    for (std::size_t at = 0; at < Bytes.size(); ++at)
        lines += Bytes[at] == '\n' && (!CrLfOnly || (at > 0 && Bytes[at - 1] == '\r'));
    return lines;
}

std::uint64_t NoteCount(const std::string& Note)
{
    return std::stoull(Note.substr(Note.find(' ') + 1));
}

TEST(UnshownLines, EveryLineEndIsCountedWhereverItFalls)
{
    std::mt19937 random(11);
    for (const bool crLfOnly : {true, false}) {
        // Line ends of both kinds, CRs alone and other bytes, at every offset of an 8-byte word
        // and across words.
        std::string bytes;
        const char pieces[] = {'\r', '\n', 'a', '\0', '\x8a', '\x0d'};
        for (int i = 0; i < 5000; ++i)
            bytes += pieces[random() % sizeof pieces];
        bytes += "\r\n";
        TUnshownLines unshown;
        // Added in pieces that end with a line end, as the relay adds them.
        std::size_t from = 0;
        for (std::size_t cut = bytes.find("\r\n", 700); cut != std::string::npos; cut = bytes.find("\r\n", cut + 700)) {
            unshown.Add(std::string_view(bytes).substr(from, cut + 2 - from), crLfOnly);
            from = cut + 2;
        }
        unshown.Add(std::string_view(bytes).substr(from), crLfOnly);
        std::string note;
        const std::vector<TUnshownLines::TLine> tail = unshown.Take("C>", note);
        EXPECT_EQ(NoteCount(note) + tail.size(), LinesIn(bytes, crLfOnly)) << note;
        EXPECT_NE(note.find("(" + std::to_string(bytes.size()) + " byte in all)"), std::string::npos) << note;
        EXPECT_FALSE(unshown.Any()) << "taken, it starts afresh";
    }
}

TEST(UnshownLines, TheLastLinesAreKeptWholeAndInOrder)
{
    TUnshownLines unshown;
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    unshown.Add(lines, true);
    unshown.Add("bare\n", false);
    std::string note;
    const std::vector<TUnshownLines::TLine> tail = unshown.Take("U>", note);
    ASSERT_EQ(tail.size(), TUnshownLines::TailLines);
    EXPECT_EQ(tail.front().Text, "line 985");
    EXPECT_EQ(tail.front().LineEnd, 2u);
    EXPECT_EQ(tail.back().Text, "bare");
    EXPECT_EQ(tail.back().LineEnd, 1u);
    EXPECT_EQ(note, "UNSHOWN 985 U> line(s) went on while the window was behind (" + std::to_string(lines.size() + 5)
                        + " byte in all); the last 16 follow");

    // A line longer than what is kept shows no piece of itself as a line.
    unshown.Add(std::string(3 * TUnshownLines::TailBytes, 'x') + "\r\n", true);
    EXPECT_TRUE(unshown.Take("C>", note).empty());
    EXPECT_EQ(note.rfind("UNSHOWN 1 C>", 0), 0u) << note;
}

} // namespace
