#pragma once
// The bounded tail of a log: the raw bytes (code page 932) of its last lines, oldest first.
// A log keeps at most MaxLines lines and MaxBytes bytes; the logs of all client windows also
// share one budget, and when that is spent the largest log gives up its oldest lines. A log
// counts what it dropped, so that its view can say so.
//
// Lines live in fixed-size chunks, many lines to a chunk, so that a line costs its bytes and
// an index entry instead of an allocation of its own; dropping lines frees whole chunks.
// Window thread only (no locks).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lantern {

class TLogTail;

// The bytes that a group of logs may hold together.
class TLogBudget {
public:
    explicit TLogBudget(std::size_t Bytes) : limit_(Bytes) {}
    TLogBudget(const TLogBudget&) = delete;
    TLogBudget& operator=(const TLogBudget&) = delete;

    // The budget of the client windows' logs.
    static TLogBudget& Shared();

    std::size_t Limit() const { return limit_; }
    std::size_t Used() const { return used_; }

private:
    friend class TLogTail;
    void Leave(TLogTail* Tail);
    void Grow(std::size_t Bytes) { used_ += Bytes; }
    void Shrink(std::size_t Bytes) { used_ -= Bytes; }
    // Over the limit: the largest logs give up their oldest chunks until it holds again.
    // Only logs of more than one chunk can give any up, and only they are looked at, so a
    // full budget costs nothing per line however many windows there are.
    void Enforce();
    // A log now has more than one chunk, or no longer has.
    void Spread(TLogTail* Tail);
    void Unspread(TLogTail* Tail);

    std::size_t limit_;
    std::size_t used_ = 0;
    std::vector<TLogTail*> spread_; // the logs of more than one chunk
};

class TLogTail {
public:
    static constexpr std::size_t DefaultMaxLines = 100000;
    static constexpr std::size_t DefaultMaxBytes = 8u << 20;
    static constexpr std::size_t ChunkBytes = 64u << 10;
    // A log's first chunk; each next one doubles up to ChunkBytes, so that thousands of
    // windows with a few lines each do not hold a full chunk apiece.
    static constexpr std::size_t FirstChunkBytes = 4u << 10;
    static constexpr std::size_t SharedBudgetBytes = 48u << 20;

    explicit TLogTail(std::size_t MaxLines = DefaultMaxLines, std::size_t MaxBytes = DefaultMaxBytes,
                      TLogBudget& Budget = TLogBudget::Shared());
    ~TLogTail();
    TLogTail(const TLogTail&) = delete;
    TLogTail& operator=(const TLogTail&) = delete;

    // Appends one line (its bytes as they are; a line longer than a chunk gets a chunk of
    // its own), made of Prefix followed by Line. Older lines may go to keep the bounds.
    void Append(std::string_view Prefix, std::string_view Line);
    void Append(std::string_view Line) { Append(std::string_view(), Line); }
    // Forgets every line and the count of dropped ones.
    void Clear();
    // Drops every chunk but the newest, with their lines: a log that nobody sees keeps only
    // its latest lines (at most ChunkBytes of them).
    void KeepNewestChunk();

    // Lines kept; Line(0) is the oldest of them.
    std::size_t Count() const { return static_cast<std::size_t>(next_ - first_); }
    std::string_view Line(std::size_t Index) const;
    // Lines dropped since the last Clear; also the number of the oldest kept line, counting
    // every line appended since the last Clear from 0.
    std::uint64_t Dropped() const { return first_; }
    // Bytes held in chunks (what the budget counts).
    std::size_t HeldBytes() const { return held_; }
    // Called after lines were dropped to keep a bound (also when another log's growth took
    // them), so that a view can catch up.
    std::function<void()> OnDropped;

private:
    friend class TLogBudget;
    struct TChunk {
        std::unique_ptr<char[]> Bytes;
        std::size_t Capacity = 0;
        std::size_t Used = 0;
        std::uint64_t First = 0;          // number of its first line
        std::vector<std::uint32_t> Ends;  // end offset of each of its lines
    };

    TChunk& ChunkFor(std::size_t Bytes);
    const TChunk& ChunkOf(std::uint64_t Number) const;
    void DropOldestLine();
    // Drops the oldest chunk with every line still in it; false when only one is left.
    bool DropOldestChunk();
    void NoteDropped();
    void NoteChunkCount();

    std::size_t maxLines_;
    std::size_t maxBytes_;
    TLogBudget& budget_;
    std::deque<TChunk> chunks_;
    std::uint64_t first_ = 0; // number of the oldest kept line (may lie inside the first chunk)
    std::uint64_t next_ = 0;  // number of the next line appended
    std::size_t held_ = 0;
    std::size_t spreadIndex_ = NotSpread; // place in the budget's list of logs of several chunks
    static constexpr std::size_t NotSpread = static_cast<std::size_t>(-1);
};

} // namespace lantern
