/*
 * Holds lines in a deque in arrival order; Hold, Take and TakeAll keep bytes_ equal to the held
 * lines' total size, which Full tests.
 */
#include "app/RelayHold.h"

#include <algorithm>
#include <utility>

namespace lantern {

std::uint64_t TRelayHold::Hold(std::string_view Bytes, unsigned LineEnd)
{
    const std::uint64_t id = nextId_++;
    // Clamped so Text never cuts more than Bytes holds: a LineEnd of 5 on 3 bytes becomes 3.
    lines_.push_back({id, std::string(Bytes), std::min<unsigned>(LineEnd, static_cast<unsigned>(Bytes.size()))});
    bytes_ += Bytes.size();
    return id;
}

std::optional<TRelayHold::TLine> TRelayHold::Take(std::uint64_t Id)
{
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const TLine& Line) { return Line.Id == Id; });
    if (found == lines_.end())
        return std::nullopt;
    TLine line = std::move(*found);
    lines_.erase(found);
    bytes_ -= line.Bytes.size();
    return line;
}

std::deque<TRelayHold::TLine> TRelayHold::TakeAll()
{
    bytes_ = 0;
    return std::exchange(lines_, {});
}

} // namespace lantern
