#include "app/LogTail.h"

#include <algorithm>
#include <cstring>

namespace lantern {

TLogBudget& TLogBudget::Shared()
{
    static TLogBudget budget(TLogTail::SharedBudgetBytes);
    return budget;
}

void TLogBudget::Join(TLogTail* Tail)
{
    tails_.push_back(Tail);
}

void TLogBudget::Leave(TLogTail* Tail)
{
    tails_.erase(std::remove(tails_.begin(), tails_.end(), Tail), tails_.end());
}

void TLogBudget::Enforce()
{
    while (used_ > limit_) {
        TLogTail* largest = nullptr;
        for (TLogTail* tail : tails_)
            if (tail->chunks_.size() > 1 && (largest == nullptr || tail->held_ > largest->held_))
                largest = tail;
        if (largest == nullptr)
            return; // every log is down to its newest chunk
        largest->DropOldestChunk();
        largest->NoteDropped();
    }
}

TLogTail::TLogTail(std::size_t MaxLines, std::size_t MaxBytes, TLogBudget& Budget)
    : maxLines_(std::max<std::size_t>(MaxLines, 1)), maxBytes_(MaxBytes), budget_(Budget)
{
    budget_.Join(this);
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
    TChunk& chunk = chunks_.emplace_back();
    chunk.Capacity = std::max(ChunkBytes, Bytes);
    chunk.Bytes = std::make_unique_for_overwrite<char[]>(chunk.Capacity);
    chunk.First = next_;
    held_ += chunk.Capacity;
    budget_.Grow(chunk.Capacity);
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
    while (held_ > maxBytes_ && DropOldestChunk()) {
    }
    if (first_ != droppedBefore)
        NoteDropped();
    budget_.Enforce();
}

void TLogTail::DropOldestLine()
{
    ++first_;
    if (chunks_.size() > 1 && chunks_[1].First <= first_)
        DropOldestChunk();
}

bool TLogTail::DropOldestChunk()
{
    if (chunks_.size() <= 1)
        return false;
    first_ = std::max(first_, chunks_[1].First);
    held_ -= chunks_.front().Capacity;
    budget_.Shrink(chunks_.front().Capacity);
    chunks_.pop_front();
    return true;
}

void TLogTail::NoteDropped()
{
    if (OnDropped)
        OnDropped();
}

void TLogTail::Clear()
{
    budget_.Shrink(held_);
    held_ = 0;
    chunks_.clear();
    first_ = 0;
    next_ = 0;
}

} // namespace lantern
