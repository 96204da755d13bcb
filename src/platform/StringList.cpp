/*
 * Keeps an ordered list of texts, each paired with an untyped object pointer, and converts it to
 * and from line text and comma text. While sorted, the list stays in CompareStrings order:
 * insertions go through Find's binary search, and Put and Insert are refused. Comma text quotes
 * any field that holds blanks, control bytes, quotes or commas. Reading walks whole double-byte
 * characters through CharLength, so a second byte is never taken for a separator. Name=value
 * access splits each item at its first '='.
 */
#include "platform/StringList.h"

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <numeric>

namespace lantern {

namespace {

// Byte 0 is left out because SetCommaText cuts its text at the first zero byte.
bool IsBlankOrControl(unsigned char c) { return c >= 1 && c <= 32; }

// Length of the character at i: a lead byte takes the next byte with it only when that byte can
// be a second byte, so a comma, a quote or a blank after a lone lead byte keeps its meaning.
size_t CharLength(std::string_view text, size_t i)
{
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                   IsTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

size_t SkipBlanks(std::string_view text, size_t p)
{
    while (p < text.size() && IsBlankOrControl(static_cast<unsigned char>(text[p])))
        ++p;
    return p;
}

// A reader that pairs a lead byte with whatever follows it would take the comma after a field
// that ends in a lone lead byte into the field. Such a field is quoted, so that the separator
// never follows that byte directly.
bool EndsInLoneLeadByte(std::string_view field)
{
    size_t p = 0;
    size_t last = 0;
    while (p < field.size()) {
        last = CharLength(field, p);
        p += last;
    }
    // last stays 0 for an empty field, so field.back() is never read on an empty field.
    return last == 1 && IsLeadByte(static_cast<unsigned char>(field.back()));
}

bool NeedsQuotes(std::string_view field)
{
    for (char c : field) {
        unsigned char byte = static_cast<unsigned char>(c);
        // A plain field ends at any blank or control byte, so "a b" unquoted would read back as
        // the two fields a and b.
        if (IsBlankOrControl(byte) || byte == '"' || byte == ',')
            return true;
    }
    return EndsInLoneLeadByte(field);
}

// No second byte is a quote, so every quote in the field is a quote of its own and is doubled.
std::string Quoted(std::string_view field)
{
    std::string result = "\"";
    for (char c : field) {
        if (c == '"')
            result += '"';
        result += c;
    }
    result += '"';
    return result;
}

// Reads a quoted field starting at the opening quote; p ends after the closing quote.
// The readers append the field at p to Field, so that a field is copied once, into its item.
void ReadQuotedField(std::string_view text, size_t& p, std::string& field)
{
    // Skips the opening quote; a field with no closing quote runs to the end of the text.
    ++p;
    while (p < text.size()) {
        if (text[p] == '"') {
            // A doubled quote stands for one quote in the field, so "a""b" reads as a"b.
            if (p + 1 < text.size() && text[p + 1] == '"') {
                field += '"';
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        size_t length = CharLength(text, p);
        field.append(text.substr(p, length));
        p += length;
    }
}

void ReadPlainField(std::string_view text, size_t& p, std::string& field)
{
    size_t start = p;
    // The field ends at the first blank, control byte or comma, so a comma at p gives an empty
    // field.
    while (p < text.size() && static_cast<unsigned char>(text[p]) > 32 && text[p] != ',')
        p += CharLength(text, p);
    field.append(text.substr(start, p - start));
}

} // namespace

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckUnsorted() const
{
    if (sorted_)
        throw EListError("Operation not allowed on sorted list");
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const
{
    // The case-sensitive choice compares byte by byte; Sort, Find and every lookup follow
    // whichever rule is set.
    return caseSensitive_ ? a.compare(b) : AnsiCompareText(a, b);
}

const std::string& TStringList::Get(int index) const
{
    CheckIndex(index);
    return items_[index].text;
}

void TStringList::Put(int index, std::string_view text)
{
    // A new text could break the order Find relies on; PutObject stays allowed because objects
    // never affect order.
    CheckUnsorted();
    CheckIndex(index);
    items_[index].text.assign(text);
}

void* TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return items_[index].object;
}

void TStringList::PutObject(int index, void* object)
{
    CheckIndex(index);
    items_[index].object = object;
}

int TStringList::Add(const std::string& text) { return AddItem(text, nullptr); }

int TStringList::Add(std::string&& text) { return AddItem(std::move(text), nullptr); }

int TStringList::AddObject(const std::string& text, void* object) { return AddItem(text, object); }

int TStringList::AddItem(std::string text, void* object)
{
    // An unsorted list appends at the end; a sorted one uses Find's insertion point.
    int index = GetCount();
    if (sorted_) {
        // Adding b to a, b, b, c: Find stops at index 1, the loop moves past both b's to 3, and
        // the new b goes there. Any duplicates value but dupIgnore or dupError accepts the copy
        // this way.
        if (Find(text, index)) {
            if (duplicates_ == TDuplicates::dupIgnore)
                return index;
            if (duplicates_ == TDuplicates::dupError)
                throw EListError("String list does not allow duplicates");
            // Equal texts keep the order they were added in.
            while (index < GetCount() && CompareStrings(items_[index].text, text) == 0)
                ++index;
        }
    }
    InsertItem(index, std::move(text), object);
    return index;
}

void TStringList::AddStrings(const TStringList& other)
{
    // Walks a copy of the other list's items, so AddStrings(*this) doubles the list instead of
    // reading items the insertions move.
    for (const Item& item : std::vector<Item>(other.items_))
        AddObject(item.text, item.object);
}

void TStringList::Assign(const TStringList& other)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&other == this)
        return;
    Clear();
    AddStrings(other);
}

void TStringList::Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }

void TStringList::InsertObject(int index, const std::string& text, void* object)
{
    CheckUnsorted();
    // index may equal the count, which appends.
    if (index < 0 || index > GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    InsertItem(index, text, object);
}

void TStringList::InsertItem(int index, std::string text, void* object)
{
    items_.insert(items_.begin() + index, Item{std::move(text), object});
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[index1], items_[index2]);
}

void TStringList::Move(int currentIndex, int newIndex)
{
    CheckIndex(currentIndex);
    CheckIndex(newIndex);
    // Both indices are checked before the erase; moving 0 to 2 in a, b, c gives b, c, a.
    Item item = std::move(items_[currentIndex]);
    items_.erase(items_.begin() + currentIndex);
    items_.insert(items_.begin() + newIndex, std::move(item));
}

int TStringList::IndexOf(std::string_view text) const
{
    if (sorted_) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(items_[i].text, text) == 0)
            return i;
    return -1;
}

int TStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (items_[i].object == object)
            return i;
    return -1;
}

std::string TStringList::Names(int index) const
{
    const std::string& text = Get(index);
    // Only the first '=' splits, so "a=b=c" has name a and value b=c; a text without '=' gives
    // empty strings.
    size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : text.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string& text = Get(index);
    size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : text.substr(equals + 1);
}

int TStringList::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const std::string& text = items_[i].text;
        size_t equals = text.find('=');
        // Items without '=' never match, but "=x" matches the empty name.
        if (equals != std::string::npos && CompareStrings(std::string_view(text).substr(0, equals), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const
{
    int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, const std::string& value)
{
    int index = IndexOfName(name);
    // An empty value leaves the old entry removed, so setting "" deletes the name.
    if (index >= 0)
        Delete(index);
    if (value.empty())
        return;
    std::string entry = std::string(name) + "=" + value;
    // An unsorted list keeps the entry at its old index; otherwise Add places it in order or at
    // the end.
    if (index >= 0 && !sorted_)
        InsertItem(index, entry, nullptr);
    else
        Add(entry);
}

void TStringList::SetCaseSensitive(bool value)
{
    caseSensitive_ = value;
    // The order depends on the comparison, so a sorted list is re-sorted under the new rule.
    if (sorted_)
        Sort();
}

void TStringList::SetSorted(bool value)
{
    // Turning sorting off keeps the current order.
    if (value && !sorted_)
        Sort();
    sorted_ = value;
}

void TStringList::Sort()
{
    // Stable, so equal texts keep their relative order, as AddItem keeps it.
    std::stable_sort(items_.begin(), items_.end(),
        [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::CustomSort(const TCompare& compare)
{
    // compare reads items through the list while sorting, so only a permutation of indices is
    // sorted, and items_ is replaced afterwards.
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int index : order)
        sorted.push_back(std::move(items_[index]));
    items_ = std::move(sorted);
}

bool TStringList::Find(std::string_view text, int& index) const
{
    // index receives the first position not ordered before text, which is where text would be
    // inserted when absent.
    auto first = std::lower_bound(items_.begin(), items_.end(), text,
        [this](const Item& item, std::string_view key) { return CompareStrings(item.text, key) < 0; });
    index = static_cast<int>(first - items_.begin());
    return first != items_.end() && CompareStrings(first->text, text) == 0;
}

std::string TStringList::GetText() const
{
    // The last item also ends in CR LF, and an empty list gives an empty string.
    std::size_t size = 0;
    for (const Item& item : items_)
        size += item.text.size() + 2;
    std::string result;
    result.reserve(size);
    for (const Item& item : items_) {
        result += item.text;
        result += "\r\n";
    }
    return result;
}

void TStringList::SetText(std::string_view text)
{
    Clear();
    size_t p = 0;
    while (p < text.size()) {
        // CR, LF or CR LF each end a line. A break at the very end adds no item, so "a\r\nb\r\n"
        // gives a and b, while "\r\r" gives two empty items.
        size_t end = text.find_first_of("\r\n", p);
        if (end == std::string_view::npos)
            end = text.size();
        Add(std::string(text.substr(p, end - p)));
        p = end;
        if (p < text.size() && text[p] == '\r')
            ++p;
        if (p < text.size() && text[p] == '\n')
            ++p;
    }
}

std::string TStringList::GetCommaText() const
{
    std::string result;
    for (int i = 0; i < GetCount(); ++i) {
        const std::string& field = items_[i].text;
        // A last empty field is quoted because "a," reads back as just a, while a,"" reads as a
        // and an empty text. Earlier empty fields need no quotes: ",b" gives an empty field and b.
        bool lastAndEmpty = field.empty() && i == GetCount() - 1;
        if (i > 0)
            result += ',';
        result += NeedsQuotes(field) || lastAndEmpty ? Quoted(field) : field;
    }
    return result;
}

void TStringList::SetCommaText(std::string_view text)
{
    Clear();
    text = text.substr(0, text.find('\0'));
    size_t p = SkipBlanks(text, 0);
    std::string field;
    while (p < text.size()) {
        // A connection thread parses every line it reads this way: an unsorted list takes the
        // field where it is read.
        std::string& into = sorted_ ? field : items_.emplace_back().text;
        into.clear();
        if (text[p] == '"')
            ReadQuotedField(text, p, into);
        else
            ReadPlainField(text, p, into);
        if (sorted_)
            Add(std::move(field));
        p = SkipBlanks(text, p);
        // One comma between fields is consumed. A second comma starts an empty field, and a
        // trailing comma adds nothing.
        if (p < text.size() && text[p] == ',')
            p = SkipBlanks(text, p + 1);
    }
}

void TStringList::LoadFromStream(TStream& stream)
{
    // Reads from the current position to the end, keeping only the bytes Read returned.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, stream.GetSize() - stream.GetPosition())), '\0');
    bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    SetText(bytes);
}

void TStringList::SaveToStream(TStream& stream) const { stream.WriteBuffer(GetText()); }

void TStringList::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

} // namespace lantern
