/*
 * Keeps each log's lines in a deque of chunks, each a byte block plus the end offset of every line
 * in it, with lines numbered by a running count. Append writes into the newest chunk or a new one,
 * then trims the log to its line bound, then its byte bound, then the shared budget.
 * NoteChunkCount keeps the budget's list of logs with more than one chunk current after every
 * chunk change, and Enforce takes chunks only from that list.
 */
#include "app/LogTail.h"

#include <algorithm>
#include <cstring>

namespace lantern {

TLogBudget& TLogBudget::Shared()
{
    // A function-local static, made on first use and shared by every log that takes the default
    // budget.
    static TLogBudget budget(TLogTail::SharedBudgetBytes);
    return budget;
}

void TLogBudget::Leave(TLogTail* Tail)
{
    Unspread(Tail);
}

void TLogBudget::Enforce()
{
    // Each drop leaves its log at least one chunk, and a log down to one leaves spread_, so the
    // loop can end with used_ still over limit_.
    while (used_ > limit_ && !spread_.empty()) {
        TLogTail* largest = spread_.front();
        for (TLogTail* tail : spread_)
            if (tail->held_ > largest->held_)
                largest = tail;
        largest->DropOldestChunk();
        largest->NoteDropped();
    }
}

void TLogBudget::Spread(TLogTail* Tail)
{
    if (Tail->spreadIndex_ != TLogTail::NotSpread)
        return;
    Tail->spreadIndex_ = spread_.size();
    spread_.push_back(Tail);
}

void TLogBudget::Unspread(TLogTail* Tail)
{
    const std::size_t at = Tail->spreadIndex_;
    if (at == TLogTail::NotSpread)
        return;
    // The last entry fills the gap and learns its new index, so removal takes constant time; the
    // order of spread_ does not matter.
    spread_[at] = spread_.back();
    spread_[at]->spreadIndex_ = at;
    spread_.pop_back();
    Tail->spreadIndex_ = TLogTail::NotSpread;
}

TLogTail::TLogTail(std::size_t MaxLines, std::size_t MaxBytes, TLogBudget& Budget)
    : maxLines_(std::max<std::size_t>(MaxLines, 1)), maxBytes_(MaxBytes), budget_(Budget)
{
}

TLogTail::~TLogTail()
{
    Clear();
    budget_.Leave(this);
}

std::string_view TLogTail::Line(std::size_t Index) const
{
    const std::uint64_t number = first_ + Index;
    const TChunk& chunk = ChunkOf(number);
    const std::size_t at = static_cast<std::size_t>(number - chunk.First);
    const std::uint32_t start = at == 0 ? 0 : chunk.Ends[at - 1];
    return std::string_view(chunk.Bytes.get() + start, chunk.Ends[at] - start);
}

const TLogTail::TChunk& TLogTail::ChunkOf(std::uint64_t Number) const
{
    // The last chunk whose first line is not after Number.
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), Number,
                                        [](std::uint64_t n, const TChunk& c) { return n < c.First; });
    return *(after - 1);
}

TLogTail::TChunk& TLogTail::ChunkFor(std::size_t Bytes)
{
    if (!chunks_.empty() && chunks_.back().Capacity - chunks_.back().Used >= Bytes)
        return chunks_.back();
    // Sizes go 4, 8, 16, 32 and then 64 KiB; a longer line gets a chunk exactly its own size.
    const std::size_t next = chunks_.empty() ? FirstChunkBytes : std::min(ChunkBytes, chunks_.back().Capacity * 2);
    TChunk& chunk = chunks_.emplace_back();
    chunk.Capacity = std::max(next, Bytes);
    chunk.Bytes = std::make_unique_for_overwrite<char[]>(chunk.Capacity);
    chunk.First = next_;
    held_ += chunk.Capacity;
    budget_.Grow(chunk.Capacity);
    NoteChunkCount();
    return chunk;
}

void TLogTail::Append(std::string_view Prefix, std::string_view Line)
{
    TChunk& chunk = ChunkFor(Prefix.size() + Line.size());
    char* end = chunk.Bytes.get() + chunk.Used;
    if (!Prefix.empty())
        std::memcpy(end, Prefix.data(), Prefix.size());
    if (!Line.empty())
        std::memcpy(end + Prefix.size(), Line.data(), Line.size());
    chunk.Used += Prefix.size() + Line.size();
    chunk.Ends.push_back(static_cast<std::uint32_t>(chunk.Used));
    ++next_;

    const std::uint64_t droppedBefore = first_;
    while (Count() > maxLines_)
        DropOldestLine();
    // Only whole chunks go, never the last one, so one oversized chunk can leave held_ above
    // maxBytes_.
    while (held_ > maxBytes_ && DropOldestChunk()) {
    }
    if (first_ != droppedBefore)
        NoteDropped();
    // This may drop lines of another log, which then calls its own OnDropped.
    budget_.Enforce();
}

void TLogTail::DropOldestLine()
{
    ++first_;
    // Once the oldest kept line is in the second chunk, the first chunk holds no kept line and is
    // freed.
    if (chunks_.size() > 1 && chunks_[1].First <= first_)
        DropOldestChunk();
}

bool TLogTail::DropOldestChunk()
{
    if (chunks_.size() <= 1)
        return false;
    // Any kept lines of the front chunk go with it, and first_ moves to the next chunk's first
    // line.
    first_ = std::max(first_, chunks_[1].First);
    held_ -= chunks_.front().Capacity;
    budget_.Shrink(chunks_.front().Capacity);
    chunks_.pop_front();
    NoteChunkCount();
    return true;
}

void TLogTail::KeepNewestChunk()
{
    const std::uint64_t droppedBefore = first_;
    while (DropOldestChunk()) {
    }
    if (first_ != droppedBefore)
        NoteDropped();
}

void TLogTail::NoteDropped()
{
    if (OnDropped)
        OnDropped();
}

void TLogTail::NoteChunkCount()
{
    if (chunks_.size() > 1)
        budget_.Spread(this);
    else
        budget_.Unspread(this);
}

void TLogTail::Clear()
{
    // This does not call OnDropped; with no chunks left, NoteChunkCount takes the log off the
    // budget's list.
    budget_.Shrink(held_);
    held_ = 0;
    chunks_.clear();
    NoteChunkCount();
    first_ = 0;
    next_ = 0;
}

} // namespace lantern
