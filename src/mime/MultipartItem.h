#pragma once
// TMultipartItem: one node of the MIME structure of a stored message.
//
// Given the text of a message or of one part, an item splits header and body, reads the
// header fields it needs, decodes the body by its transfer encoding, converts text bodies to
// Shift_JIS by their charset, keeps other decoded bodies in a memory stream, and builds child
// items for multipart and message bodies. With the root's keep flag set it also keeps the raw
// bodies, so that MakeMessage can write the message out again.
//
// Only the root compiles the tree's six patterns and carries the keep flag; every other item
// reaches them through its parent chain, as it inherits the charset of its ancestors when it
// has none of its own. Nesting stops at kMaxDepth levels below the root: an item there that
// would nest further keeps its body whole, as data (kind 3), so a hostile message cannot
// exhaust the stack.
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "text/RegexpObj.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TJapanCode;

class TMultipartItem {
public:
    // The kinds of item.
    static constexpr std::uint8_t kMultipart = 0;
    static constexpr std::uint8_t kMessage = 1;
    static constexpr std::uint8_t kText = 2;
    static constexpr std::uint8_t kOther = 3;
    // Levels of nesting below the root that are parsed into items.
    static constexpr int kMaxDepth = 100;

    // A root (null parent) compiles and studies the six patterns.
    explicit TMultipartItem(TMultipartItem* parent);
    virtual ~TMultipartItem();
    TMultipartItem(const TMultipartItem&) = delete;
    TMultipartItem& operator=(const TMultipartItem&) = delete;

    TMultipartItem* Parent;
    bool Keep = false;
    std::string Text;
    // From the text's start through the line break ending the last header line.
    std::string Header;
    // A text item's converted text; a multipart item's preamble; empty otherwise.
    std::string Body;
    // The raw body (a multipart item: the preamble) when the root keeps bodies.
    std::string Kept;
    std::string Boundary;
    TStringList Results;
    // The decoded bytes of a message item or of an item that is neither text nor multipart.
    std::unique_ptr<TMemoryStream> Stream;
    std::vector<std::unique_ptr<TMultipartItem>> PartList;
    std::uint8_t Kind = kText;
    std::string MimeType;
    std::string Name;
    std::string FileName;
    std::unique_ptr<TRegexpObj> BoundaryPattern;
    std::unique_ptr<TRegexpObj> MimeTypePattern;
    std::unique_ptr<TRegexpObj> CharsetPattern;
    std::unique_ptr<TRegexpObj> EncodedWordPattern;
    std::unique_ptr<TRegexpObj> NamePattern;
    std::unique_ptr<TRegexpObj> FileNamePattern;
    std::string Charset;

    // Stores the text, splits it at the first empty line and parses the item.
    void SetText(std::string text);
    // Parses the item from Header and Body; the children are rebuilt.
    void Create();
    // Splits Body into child items; false when the value has no boundary parameter.
    bool CreateMultipart(const std::string& contentType);
    // Makes one child item of Body.
    bool CreateMessagepart();
    // Appends the value of every header field with one of the names ("A|B", no colons) to
    // Results, trimmed, continuation lines included; fields with an empty value are left out.
    // Returns the number of entries in Results.
    int Select(const std::string& name);
    // Decodes the encoded words of every entry of Results in place; per line, each line of a
    // folded entry is trimmed and decoded and the lines are joined with nothing between them.
    void DecodeResult(bool perLine);
    void FreeResult();
    // Every encoded word of the text decoded and converted by its own charset, which becomes
    // this item's Charset. Text outside encoded words is left as it is.
    std::string DecodeHeaderItem(const std::string& text);
    // The text without one pair of surrounding quotes (" or '), a doubled quote inside
    // standing for one; after an opening quote that is never closed, the rest of the text.
    static std::string StripQuote(const std::string& text);
    // The item's message text rebuilt from the tree and the kept bodies; with htmlAsText an
    // HTML leaf is labelled text/plain.
    std::string MakeMessage(bool htmlAsText) const;

    bool GetKeep() const;
    TRegexpObj* GetRegBoundary() const;
    TRegexpObj* GetRegMimeType() const;
    TRegexpObj* GetRegCharset() const;
    TRegexpObj* GetRegDecoder() const;
    TRegexpObj* GetRegName() const;
    TRegexpObj* GetRegFileName() const;
    // Charset, else the nearest ancestor's, else "US-ASCII".
    std::string GetDefCharset() const;
    int GetCount() const { return static_cast<int>(PartList.size()); }
    // Raises EListError for an index out of range.
    TMultipartItem* GetParts(int index) const;

private:
    // Create and CreateMultipart on a body given apart from Body, which they leave as Create
    // would: SetText hands over a view of Text, so that a large body is never copied whole.
    void Parse(std::string_view body);
    bool SplitBody(const std::string& contentType, std::string_view body);
    void AddChild(std::string text);
    const TMultipartItem& Root() const;
    int Depth() const;
    TJapanCode& Converter();
    void AppendMessage(std::string& out, bool htmlAsText) const;

    std::unique_ptr<TJapanCode> converter_; // root only, made on first use
};

} // namespace lantern
