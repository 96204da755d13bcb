#pragma once
// One side of a relayed connection held back by the operator: the lines that side sent while
// the hold was on, each with its line end, in their order and numbered, until each is released,
// edited or dropped. The connection thread stops reading that side once Full.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace lantern {

class TRelayHold {
public:
    static constexpr std::size_t MaxBytes = 256u << 10;

    struct TLine {
        std::uint64_t Id;
        std::string Bytes; // as they came, line end included
        unsigned LineEnd;  // the line end's length at the end of Bytes
        std::string_view Text() const { return std::string_view(Bytes).substr(0, Bytes.size() - LineEnd); }
    };

    bool On() const { return on_; }
    void SetOn(bool On) { on_ = On; }
    // Keeps a line back; its number.
    std::uint64_t Hold(std::string_view Bytes, unsigned LineEnd);
    // The line numbered Id, no longer held; nothing when no such line is held.
    std::optional<TLine> Take(std::uint64_t Id);
    // Every line held, oldest first, none held any more.
    std::deque<TLine> TakeAll();
    // The number the next line held gets.
    std::uint64_t NextId() const { return nextId_; }
    std::size_t Count() const { return lines_.size(); }
    std::size_t Bytes() const { return bytes_; }
    bool Full() const { return bytes_ >= MaxBytes; }
    // A new connection: nothing held, numbers from 1 again.
    void Reset() { *this = TRelayHold(); }

private:
    bool on_ = false;
    std::deque<TLine> lines_;
    std::size_t bytes_ = 0;
    std::uint64_t nextId_ = 1;
};

} // namespace lantern
