#pragma once
// An ordered list of texts, each with an optional attached object that the list does not own.
// Lookups ignore the case of ASCII letters unless CaseSensitive is set. Texts are CP932 bytes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;

    int GetCount() const { return static_cast<int>(items_.size()); }
    int Count() const { return GetCount(); }
    bool IsEmpty() const { return items_.empty(); }

    // Out-of-range indexes raise EListError.
    const std::string& Get(int index) const;
    const std::string& operator[](int index) const { return Get(index); }
    void Put(int index, std::string_view text);
    void* GetObject(int index) const;
    void PutObject(int index, void* object);

    int Add(const std::string& text);
    // Takes the text over instead of copying it.
    int Add(std::string&& text);
    int AddObject(const std::string& text, void* object);
    void AddStrings(const TStringList& other);
    void Assign(const TStringList& other);
    void Insert(int index, const std::string& text);
    void InsertObject(int index, const std::string& text, void* object);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int currentIndex, int newIndex);

    // -1 when absent.
    int IndexOf(std::string_view text) const;
    int IndexOfObject(const void* object) const;

    // Entries of the form name=value.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    std::string Values(std::string_view name) const;
    // Replaces the value of an existing name or adds name=value; an empty value removes the entry.
    void SetValues(std::string_view name, const std::string& value);

    bool GetCaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    bool GetSorted() const { return sorted_; }
    // A sorted list keeps its order on Add; Insert and Put then raise EListError.
    void SetSorted(bool value);
    TDuplicates GetDuplicates() const { return duplicates_; }
    // Only consulted when the list is sorted.
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    // Ignores the case of ASCII letters unless CaseSensitive; equal texts keep their order.
    void Sort();
    using TCompare = std::function<int(const TStringList& list, int index1, int index2)>;
    void CustomSort(const TCompare& compare);
    // Binary search in a sorted list; index is where text is or would go.
    bool Find(std::string_view text, int& index) const;

    // Each line followed by CR LF.
    std::string GetText() const;
    // Splits at CR LF, LF or CR; a break at the very end adds no empty line.
    void SetText(std::string_view text);

    // Fields joined by ','; a field with a character of code 1..32, a '"' or a ',', or one that
    // ends in a lone double-byte lead byte, is quoted with inner quotes doubled. An empty last
    // field is written as "" so that it survives reading. Every field without a zero byte reads
    // back exactly.
    std::string GetCommaText() const;
    // Blanks and control characters around fields are skipped; a quoted field runs to its
    // closing quote ("" stands for one quote, no closing quote: to the end); an unquoted field
    // ends at ',' or at any code up to 32; an empty last field is lost. Double-byte characters
    // are stepped over whole, but a lead byte takes no byte that cannot be a second byte (a
    // comma, a quote, a blank), so such a byte keeps its meaning. A zero byte ends the text,
    // as it ends a zero-terminated line.
    void SetCommaText(std::string_view text);

    // The whole stream from its position, split as SetText does; saving writes GetText.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    // Raise EFOpenError / EFCreateError.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    struct Item {
        std::string text;
        void* object = nullptr;
    };

    void CheckIndex(int index) const;
    void CheckUnsorted() const;
    int CompareStrings(std::string_view a, std::string_view b) const;
    int AddItem(std::string text, void* object);
    void InsertItem(int index, std::string text, void* object);

    std::vector<Item> items_;
    bool caseSensitive_ = false;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupAccept;
};

// The abstract string list and the concrete one are the same class here.
using TStrings = TStringList;

} // namespace lantern
