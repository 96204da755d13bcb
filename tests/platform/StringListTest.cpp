#include "platform/StringList.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace lantern {
namespace {

using Fields = std::vector<std::string>;

Fields ToFields(const TStringList& list)
{
    Fields fields;
    for (int i = 0; i < list.GetCount(); ++i)
        fields.push_back(list[i]);
    return fields;
}

TStringList FromFields(const Fields& fields)
{
    TStringList list;
    for (const std::string& field : fields)
        list.Add(field);
    return list;
}

Fields ReadCommaText(std::string_view text)
{
    TStringList list;
    list.SetCommaText(text);
    return ToFields(list);
}

TEST(CommaText, ReadsFieldsByTheConventions)
{
    struct Case { std::string text; Fields fields; };
    const Case cases[] = {
        {"USER  alice", {"USER", "alice"}},
        {"a,,b", {"a", "", "b"}},
        {"x \"y z\"", {"x", "y z"}},
        {"retr 1,2", {"retr", "1", "2"}},
        {"", {}},
        {" \t\r\n ", {}},
        {"  a  ", {"a"}},
        {"a , b", {"a", "b"}},          // blanks around a comma belong to no field
        {"a ,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},      // blanks after a comma are skipped; the next comma ends an empty field
        {",a", {"", "a"}},              // leading comma: an empty first field
        {",", {""}},
        {"a,", {"a"}},                  // trailing comma: the empty last field is lost
        {"a,,", {"a", ""}},
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},       // doubled quote inside quotes
        {"\"\"\"\"", {"\""}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"open to end", {"open to end"}}, // unterminated quote runs to the end, nothing dropped
        {"\"x\"\"", {"x\""}},
        {"\"a\"b", {"a", "b"}},         // text after a closing quote starts the next field
        {"a\"b", {"a\"b"}},             // a quote inside an unquoted field is plain
        {"a\tb\x01" "c\x1f" "d", {"a", "b", "c", "d"}}, // control characters end plain fields
        {"\"a\tb\"", {"a\tb"}},
        {std::string("a b\0c d", 7), {"a", "b"}}, // a zero byte ends the text
        {"\x7f" "a", {"\x7f" "a"}},     // DEL is above 32: part of the field
        // Double-byte characters are stepped over whole; a lead byte never takes a comma, a
        // quote or a blank as its second byte, since none of them can be one.
        {"\x81\x40 \x83\x61", {"\x81\x40", "\x83\x61"}},
        {"\x83\x61,\x81\x81,\x95\x5c", {"\x83\x61", "\x81\x81", "\x95\x5c"}},
        {"caf\xE9,b,x", {"caf\xE9", "b", "x"}},
        {"\x81,a,b", {"\x81", "a", "b"}},
        {"\x81 a", {"\x81", "a"}},
        {"\"caf\xE9\",b", {"caf\xE9", "b"}},
        {"\"\x81\"\"\",y", {"\x81\"", "y"}},
        {"a\x81", {"a\x81"}},           // a lone lead byte at the end is kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadCommaText(c.text), c.fields) << "text: [" << c.text << "]";
}

TEST(CommaText, WritesFieldsByTheConventions)
{
    struct Case { Fields fields; std::string text; };
    const Case cases[] = {
        {{}, ""},
        {{"USER", "alice"}, "USER,alice"},
        {{"a", "", "b"}, "a,,b"},       // an empty field in the middle is written as is
        {{"", "b"}, ",b"},
        {{"a", ""}, "a,\"\""},          // an empty last field is quoted so that it survives
        {{""}, "\"\""},
        {{"y z"}, "\"y z\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"\""}, "\"\"\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"\x01"}, "\"\x01\""},
        {{"\x7f"}, "\x7f"},
        {{"\x83\x61", "\x95\x5c"}, "\x83\x61,\x95\x5c"}, // whole characters need no quotes
        {{"\x81!"}, "\x81!"},
        // A comma or quote after a lead byte is a character of its own; a field that ends in a
        // lone lead byte is quoted so that no separator follows that byte.
        {{"\x81,", "b"}, "\"\x81,\",b"},
        {{"\x81\""}, "\"\x81\"\"\""},
        {{"caf\xE9", "b", "x"}, "\"caf\xE9\",b,x"},
        {{"a\x81\x40\x81"}, "\"a\x81\x40\x81\""},
        {{"\x81\x81"}, "\x81\x81"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromFields(c.fields).GetCommaText(), c.text) << "text: [" << c.text << "]";
}

TEST(CommaText, RoundTripsWhatItWrites)
{
    const Fields samples[] = {
        {"alice", "secret", "pop.example.com", "110", "1", "0"},
        {"", "", ""},
        {"a", "", "b", ""},
        {" lead", "trail ", "in side", "q\"uote", "\"\"", ",", "line\r\nbreak"},
        {"\x81\x40\x82\xa0", "\x81,", "\x81\"", "x\x83\x61y"},
        {"caf\xE9", "b", "x"},
        {"\xE9", "\x9F", "\xFC", ""},
    };
    for (const Fields& fields : samples)
        EXPECT_EQ(ReadCommaText(FromFields(fields).GetCommaText()), fields);
}

// Random fields over the bytes that matter (separators, quotes, blanks, lead and second bytes
// of double-byte characters) and any other byte but zero, which ends a text.
TEST(CommaText, RoundTripsRandomFields)
{
    const unsigned char telling[] = {',', '"', ' ', '\t', '\r', '\n', 0x01, 0x1f, 'a', 'Z', 0x40,
                                     0x5c, 0x7e, 0x7f, 0x80, 0x81, 0x9f, 0xa0, 0xa4, 0xdf, 0xe0,
                                     0xe9, 0xfc, 0xfd, 0xff};
    std::mt19937 random(20240817);
    auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    for (int round = 0; round < 5000; ++round) {
        Fields fields(static_cast<size_t>(1 + pick(6)));
        for (std::string& field : fields) {
            int length = pick(7);
            for (int i = 0; i < length; ++i)
                field += static_cast<char>(pick(3) ? telling[pick(sizeof telling)] : 1 + pick(255));
        }
        std::string text = FromFields(fields).GetCommaText();
        ASSERT_EQ(ReadCommaText(text), fields) << "text: [" << text << "]";
    }
}

TEST(Text, SplitsAtEveryKindOfLineBreak)
{
    struct Case { std::string text; Fields lines; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},           // LF then CR: two breaks
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(ToFields(list), c.lines);
    }
    EXPECT_EQ(FromFields({"a", "", "b"}).GetText(), "a\r\n\r\nb\r\n");
}

TEST(StringList, LooksUpIgnoringLetterCaseUnlessAskedNotTo)
{
    TStringList list = FromFields({"Alpha", "beta", "\x83\x61"});
    EXPECT_EQ(list.IndexOf("ALPHA"), 0);
    EXPECT_EQ(list.IndexOf("Beta"), 1);
    EXPECT_EQ(list.IndexOf("\x83\x41"), -1); // a trail byte is not a letter
    EXPECT_EQ(list.IndexOf("gamma"), -1);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("ALPHA"), -1);
    EXPECT_EQ(list.IndexOf("Alpha"), 0);
}

TEST(StringList, KeepsObjectsWithTheirTexts)
{
    int one = 1, two = 2;
    TStringList list;
    EXPECT_EQ(list.AddObject("one", &one), 0);
    EXPECT_EQ(list.Add("plain"), 1);
    list.InsertObject(0, "two", &two);
    EXPECT_EQ(list.GetObject(0), &two);
    EXPECT_EQ(list.GetObject(1), &one);
    EXPECT_EQ(list.GetObject(2), nullptr);
    EXPECT_EQ(list.IndexOfObject(&one), 1);
    list.Delete(0);
    EXPECT_EQ(list.Get(0), "one");
    EXPECT_EQ(list.GetObject(0), &one);
    list.Exchange(0, 1);
    EXPECT_EQ(ToFields(list), (Fields{"plain", "one"}));
    EXPECT_EQ(list.GetObject(1), &one);
}

TEST(StringList, RejectsIndexesOutsideTheList)
{
    TStringList list = FromFields({"a"});
    EXPECT_THROW(list.Get(1), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    EXPECT_THROW(list.Put(2, "x"), EListError);
    EXPECT_THROW(list.Insert(2, "x"), EListError);
    EXPECT_THROW(list.GetObject(5), EListError);
    list.Insert(1, "end");
    EXPECT_EQ(ToFields(list), (Fields{"a", "end"}));
    TStringList empty;
    EXPECT_THROW(empty.Names(0), EListError);
}

TEST(StringList, ReadsAndWritesNameValueEntries)
{
    TStringList list = FromFields({"Host=example.com", "noequals", "Port=110", "Empty="});
    EXPECT_EQ(list.Names(0), "Host");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.IndexOfName("PORT"), 2);
    EXPECT_EQ(list.IndexOfName("noequals"), -1);
    EXPECT_EQ(list.Values("host"), "example.com");
    EXPECT_EQ(list.Values("Empty"), "");
    EXPECT_EQ(list.Values("missing"), "");
    list.SetValues("Port", "995");
    list.SetValues("User", "alice");
    list.SetValues("Host", "");
    EXPECT_EQ(ToFields(list), (Fields{"noequals", "Port=995", "Empty=", "User=alice"}));
}

TEST(StringList, SortsLikeCompareText)
{
    TStringList list = FromFields({"b", "A", "a", "C", "B"});
    list.Sort();
    EXPECT_EQ(ToFields(list), (Fields{"A", "a", "b", "B", "C"})); // equal texts keep their order
    list.CustomSort([](const TStringList& l, int i, int j) { return l[j].compare(l[i]); });
    EXPECT_EQ(ToFields(list), (Fields{"b", "a", "C", "B", "A"}));
}

TEST(StringList, SortedListKeepsOrderAndHandlesDuplicates)
{
    TStringList list;
    list.SetSorted(true);
    list.Add("m");
    list.Add("B");
    list.Add("z");
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(ToFields(list), (Fields{"a", "B", "m", "z"}));
    EXPECT_EQ(list.IndexOf("b"), 1);
    EXPECT_EQ(list.IndexOf("c"), -1);
    EXPECT_THROW(list.Insert(0, "x"), EListError);
    list.SetDuplicates(TDuplicates::dupIgnore);
    EXPECT_EQ(list.Add("M"), 2);
    EXPECT_EQ(list.GetCount(), 4);
    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("Z"), EListError);
    list.SetDuplicates(TDuplicates::dupAccept);
    EXPECT_EQ(list.Add("Z"), 4);
    EXPECT_EQ(ToFields(list), (Fields{"a", "B", "m", "z", "Z"}));
}

} // namespace
} // namespace lantern
