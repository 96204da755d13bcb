// The terminal mode's screen on a pseudo-terminal: rows redrawn in place stay below the lines
// written, one row per key, and go when they are cleared. What the screen writes is played on
// a small model of a terminal that knows the few controls it uses.
#include "app/TerminalScreen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace lantern;

namespace {

// Carriage return, line feed (with the terminal's CR LF), cursor up (ESC [ n A) and erase to
// the end of the screen (ESC [ J); everything else is a character.
class ScreenModel {
public:
    void Play(const std::string& Bytes)
    {
        for (std::size_t i = 0; i < Bytes.size(); ++i) {
            const char c = Bytes[i];
            if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                ++row_;
                column_ = 0;
            } else if (c == '\033' && i + 1 < Bytes.size() && Bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < Bytes.size() && Bytes[end] >= '0' && Bytes[end] <= '9')
                    ++end;
                const int count = end > i + 2 ? std::stoi(Bytes.substr(i + 2, end - i - 2)) : 1;
                if (Bytes[end] == 'A')
                    row_ = std::max(0, row_ - count);
                else if (Bytes[end] == 'J')
                    Erase();
                i = end;
            } else {
                Line().resize(std::max(Line().size(), column_ + 1), ' ');
                Line()[column_++] = c;
            }
        }
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines = lines_;
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

private:
    std::string& Line()
    {
        if (lines_.size() <= static_cast<std::size_t>(row_))
            lines_.resize(static_cast<std::size_t>(row_) + 1);
        return lines_[static_cast<std::size_t>(row_)];
    }
    void Erase()
    {
        Line().resize(std::min(Line().size(), column_));
        lines_.resize(static_cast<std::size_t>(row_) + 1);
    }
    std::vector<std::string> lines_;
    int row_ = 0;
    std::size_t column_ = 0;
};

class TerminalScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override
    {
        ::close(slave_);
        ::close(master_);
    }
    std::vector<std::string> Screen()
    {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
            model_.Play(std::string(buffer, static_cast<std::size_t>(got)));
        return model_.Lines();
    }

    int master_ = -1;
    int slave_ = -1;
    ScreenModel model_;
};

using Lines = std::vector<std::string>;

TEST_F(TerminalScreenTest, LiveRowsAreRedrawnInPlaceUnderTheLinesAndGoWhenCleared)
{
    TTerminalScreen screen(slave_, true);
    screen.Print("first");
    screen.SetRow(1, "[1] C\u2026ab");
    screen.SetRow(2, "[2] C\u2026x");
    screen.SetRow(1, "[1] C\u2026abc"); // the same row again, not a new one
    EXPECT_EQ(Screen(), (Lines{"first", "[1] C\u2026abc", "[2] C\u2026x"}));

    {
        TTerminalScreen::TUpdate batch(screen);
        screen.ClearRow(1);
        screen.Print("[1] C>abcd");
        screen.Print("[2] S>reply");
    }
    EXPECT_EQ(Screen(), (Lines{"first", "[1] C>abcd", "[2] S>reply", "[2] C\u2026x"}));

    screen.ClearRow(2);
    screen.Print("last");
    EXPECT_EQ(Screen(), (Lines{"first", "[1] C>abcd", "[2] S>reply", "last"}));
}

TEST_F(TerminalScreenTest, ManyLiveRowsAreSummedUpAndLongOnesCutToTheWidth)
{
    TTerminalScreen screen(slave_, true);
    for (int key = 1; key <= 12; ++key)
        screen.SetRow(key, "[" + std::to_string(key) + "] C\u2026" + std::string(300, 'x'));
    const Lines lines = Screen();
    ASSERT_EQ(lines.size(), TTerminalScreen::MaxLiveRows);
    EXPECT_EQ(lines.back(), "... and 5 more");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_LT(lines[i].size(), 300u) << lines[i];
}

} // namespace
