#pragma once
// HeaderFields: one walk over the fields of a header block, shared by every class that reads
// header fields. It yields each field's name and value as views into the text (no copies),
// a value running from after the colon through the line break that ends its last
// continuation line; it stops at the blank line that ends the header.
//
// The syntax differs between callers, and is theirs to choose:
// - MailFields: a name of letters, digits and "-"; every line ends in CR LF and holds at
//   least one byte (a blank-only continuation line ends the field); the first line that is
//   no field ends the walk.
// - ScanLines: the same lines, but any name up to the line's first colon, and a line that is
//   no field is stepped over, not an end.
// - HttpLines: a line ends at LF (a CR before it belongs to the break), may be empty after
//   its colon, and lines that are no field are stepped over.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace lantern::detail {

struct HeaderSyntax {
    // A line must end in CR LF and hold a byte before it; otherwise any LF ends a line.
    bool crLfLines;
    // A line that is no field is stepped over; otherwise it ends the walk.
    bool skipOtherLines;
    // Names of letters, digits and "-" only; otherwise whatever stands before the colon.
    bool tokenNames;
};

inline constexpr HeaderSyntax MailFields{true, false, true};
inline constexpr HeaderSyntax ScanLines{true, true, false};
inline constexpr HeaderSyntax HttpLines{false, true, false};

struct HeaderField {
    std::string_view name;  // without the colon
    std::string_view value; // after the colon, continuation lines and the last break included

    // The value without its leading blanks, yet never without the first line's last byte:
    // what "Name:[ \t]*(.+)" captures of it.
    std::string_view AfterBlanks() const;
    // The value with each line break and the white space after it removed (a break that no
    // white space follows stays).
    std::string Unfolded() const;
};

// Removes every CR LF that white space follows, with that white space.
std::string Unfold(std::string_view text);
void AppendUnfolded(std::string& out, std::string_view text);

class HeaderFields {
public:
    HeaderFields(std::string_view header, HeaderSyntax syntax) : header_(header), syntax_(syntax) {}

    // The next field; false at the end of the header.
    bool Next(HeaderField& field);
    // Where the walk stands: just after the last field read.
    std::size_t Position() const { return pos_; }

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = HeaderField;
        using difference_type = std::ptrdiff_t;
        using pointer = const HeaderField*;
        using reference = const HeaderField&;

        iterator() = default;
        explicit iterator(HeaderFields* fields) : fields_(fields) { ++*this; }
        reference operator*() const { return field_; }
        pointer operator->() const { return &field_; }
        iterator& operator++()
        {
            if (fields_ && !fields_->Next(field_))
                fields_ = nullptr;
            return *this;
        }
        bool operator==(const iterator& other) const { return fields_ == other.fields_; }

    private:
        HeaderFields* fields_ = nullptr;
        HeaderField field_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    // The length of the line at pos with its break when it can carry a field's text (a
    // continuation line: a blank first); 0 when it cannot, or at the end of the text.
    std::size_t ValueLine(std::size_t pos, bool continuation) const;
    std::size_t NameEnd(std::size_t pos) const;
    std::size_t NextLine(std::size_t pos) const;

    std::string_view header_;
    HeaderSyntax syntax_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

} // namespace lantern::detail
