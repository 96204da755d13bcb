#include "text/JapanCode.h"

#include "platform/SysUtils.h"
#include "text/CharsetDatabase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace std::string_literals;
using lantern::TJapanCode;

namespace {

std::string ReadData(const std::string& name)
{
    std::ifstream in(std::string(LANTERN_TEST_DATA) + "/ja/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// glibc's converter as the oracle, opened once; nothing when it refuses the input.
class Oracle {
public:
    Oracle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Oracle() { iconv_close(cd_); }

    std::optional<std::string> operator()(const std::string& input)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        std::string out(input.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        out.resize(outPtr - out.data());
        return out;
    }

private:
    iconv_t cd_;
};

std::string Hex(const std::string& bytes)
{
    std::ostringstream out;
    for (unsigned char c : bytes)
        out << std::hex << (c < 16 ? "0" : "") << int(c);
    return out.str();
}

const std::string esc = "\x1b";
const std::string fullWidthQuestionMark = "\x81\x48";

} // namespace

TEST(JapanCode, Jis2SjisEscapeSequencesAndSegments)
{
    struct Case {
        const char* what;
        std::string jis, sjis;
    } cases[] = {
        {"ASCII around one kanji", "ab" + esc + "$B0!" + esc + "(Bcd", "ab\x88\x9f" "cd"},
        {"every designation form", esc + "$@0!" + esc + "(J" "x" + esc + "$B$\"" + esc + "(@",
         "\x88\x9f" "x\x82\xa0"},
        {"line break inside double-byte mode", esc + "$B0!\r\n" + esc + "(B", "\x88\x9f" + fullWidthQuestionMark},
        {"odd last byte of a segment", esc + "$B0!0" + esc + "(B", "\x88\x9f"},
        {"text ends in double-byte mode", esc + "$B0!", "0!"},
        {"text before the first escape is copied", "\xa4\xa2" + esc + "(B", "\xa4\xa2"},
        {"unknown escape sequences stay", esc + "(I1" + esc + "$(D", esc + "(I1" + esc + "$(D"},
        {"truncated escape at the end", "a" + esc + "$", "a" + esc + "$"},
        {"lone escape byte", esc, esc},
        {"zero bytes", "a\0"s + esc + "$B0!\0\0"s + esc + "(B\0"s, "a\0\x88\x9f"s + fullWidthQuestionMark + "\0"s},
        {"empty", "", ""},
    };
    TJapanCode japan;
    for (const Case& c : cases)
        EXPECT_EQ(Hex(japan.JIS2SJIS(c.jis)), Hex(c.sjis)) << c.what;
}

TEST(JapanCode, Euc2SjisPairsHighBytes)
{
    struct Case {
        std::string euc, sjis;
    } cases[] = {
        {"\xb0\xa1", "\x88\x9f"},
        {"\xa4\xa2", "\x82\xa0"},
        {"\xdf\xa1", "\xe0\x40"},
        {"\xfe\xfe", "\xef\xfc"},
        {"a\xb0\xa1z", "a\x88\x9fz"},
        // A lone high byte and the single shifts with what follows are copied.
        {"\xb0", "\xb0"},
        {"\xb0" "a\xa4\xa2", "\xb0" "a\x82\xa0"},
        {"\x8e\xb1", "\x8e\xb1"},
        // Pairing restarts after each pair: three high bytes are a pair and a lone byte.
        {"\xa4\xa2\xa4", "\x82\xa0\xa4"},
        {"\0\xb0\xa1\0"s, "\0\x88\x9f\0"s},
    };
    TJapanCode japan;
    for (const Case& c : cases)
        EXPECT_EQ(Hex(japan.EUC2SJIS(c.euc)), Hex(c.sjis)) << Hex(c.euc);
}

// The converters walk the text in one pass; they must give what executing the patterns on
// each remainder gives (the walk as the pattern objects describe it), whatever the bytes.
std::string RandomText(std::mt19937& random, const std::string& alphabet)
{
    std::string text;
    for (int i = random() % 40; i > 0; --i)
        text += alphabet[random() % alphabet.size()];
    return text;
}

TEST(JapanCode, Euc2SjisMatchesTheEucPairWalk)
{
    TJapanCode japan;
    std::mt19937 random(5);
    // The second alphabet is mostly ASCII, so that long plain runs meet pairs at every offset.
    const std::string alphabets[] = {"a\n\0\x8e\x8f\xa0\xa1\xb0\xdf\xe0\xfe\xff"s, "abcdefghij\n\0\xa1\xb0\x8e"s};
    for (int round = 0; round < 600; ++round) {
        std::string text = RandomText(random, alphabets[round % 2]);
        std::string expected;
        std::string rest = text;
        while (japan.EucPair.Execute(rest, 0)) {
            expected += japan.EucPair.PreMatch;
            expected += japan.EUC2SJIS(japan.EucPair.Captures[1]);
            rest = japan.EucPair.PostMatch;
        }
        expected += rest;
        ASSERT_EQ(Hex(japan.EUC2SJIS(text)), Hex(expected)) << Hex(text);
        // Converting a text in place gives what converting a copy gives.
        const std::string copied = japan.Convert(text);
        ASSERT_EQ(Hex(japan.Convert(std::string(text))), Hex(copied)) << Hex(text);
    }
}

TEST(JapanCode, Jis2SjisMatchesTheJisEscapeWalk)
{
    TJapanCode japan;
    std::mt19937 random(9);
    for (int round = 0; round < 500; ++round) {
        std::string text = RandomText(random, "\x1b\x1b$(@BJI0!~\x7f\n\0\xa4"s);
        std::string expected;
        std::string rest = text;
        bool doubleByte = false;
        while (japan.JisEscape.Execute(rest, 0)) {
            std::string segment = japan.JisEscape.PreMatch;
            // One segment in double-byte mode converts as a text of its own between escapes.
            expected += doubleByte ? japan.JIS2SJIS("\x1b$B" + segment + "\x1b(B") : segment;
            doubleByte = japan.JisEscape.Captures[1] == "$";
            rest = japan.JisEscape.PostMatch;
        }
        expected += rest;
        ASSERT_EQ(Hex(japan.JIS2SJIS(text)), Hex(expected)) << Hex(text);
        const std::string copied = japan.Convert(text);
        ASSERT_EQ(Hex(japan.Convert(std::string(text))), Hex(copied)) << Hex(text);
    }
}

TEST(JapanCode, ConvertGuessesTheEncoding)
{
    TJapanCode japan;
    const std::string sjis = "\x88\x9f";
    EXPECT_EQ(japan.Convert("ab" + esc + "$B0!" + esc + "(B"), "ab" + sjis);
    // An escape sequence wins over bytes of 0x81-0xA0.
    EXPECT_EQ(japan.Convert("\x88\x9f" + esc + "$B0!" + esc + "(B"), "\x88\x9f" + sjis);
    EXPECT_EQ(japan.Convert("\x88\x9f\xb0\xa1"), "\x88\x9f\xb0\xa1");
    EXPECT_EQ(japan.Convert("\xb0\xa1"), sjis);
    EXPECT_EQ(japan.Convert("plain ASCII\r\n"), "plain ASCII\r\n");
    EXPECT_EQ(japan.Convert(""), "");
    // Shift_JIS made only of half-width katakana looks like EUC-JP and is taken for it.
    EXPECT_EQ(japan.Convert("\xb1\xb2"), "\x89\x51");
}

TEST(JapanCode, ConvertGuessesRightOnRealTexts)
{
    struct Case {
        const char* file;
        const char* encoding;
    } cases[] = {
        {"rashomon-shift-jis.txt", "CP932"},  {"rashomon-euc-jp.txt", "EUC-JP"},
        {"rashomon-iso-2022-jp.txt", "ISO-2022-JP"},
        {"shift_jis.txt", "CP932"},           {"euc_jp.txt", "EUC-JP"},
        {"iso2022_jp.txt", "ISO-2022-JP"},
        {"encoding-sjis.txt", "CP932"},       {"encoding-eucjp.txt", "EUC-JP"},
        {"encoding-jis.txt", "ISO-2022-JP"},
    };
    TJapanCode japan;
    for (const Case& c : cases) {
        std::string text = ReadData(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        auto expected = Oracle("CP932", c.encoding)(text);
        ASSERT_TRUE(expected) << c.file;
        EXPECT_EQ(japan.Convert(text), *expected) << c.file;
    }
    // The same story in three encodings comes out as one text.
    EXPECT_EQ(japan.Convert(ReadData("rashomon-euc-jp.txt")), ReadData("rashomon-shift-jis.txt"));
    EXPECT_EQ(japan.Convert(ReadData("rashomon-iso-2022-jp.txt")), ReadData("rashomon-shift-jis.txt"));
}

// Every defined cell of the JIS X 0208 table, converted by arithmetic, against glibc's tables
// (EUC-JP and ISO-2022-JP to CP932, through Unicode). The arithmetic maps code to code while
// the tables go through Unicode, where JIS and Microsoft map a few cells differently (wave
// dash U+301C/U+FF5E, double vertical line U+2016/U+2225, minus U+2212/U+FF0D, cent, pound
// and not signs U+00A2/A3/AC against their full-width forms); glibc's CP932 accepts both
// forms of each, so no cell of the table is expected to differ.
TEST(JapanCode, JisX0208TableAgreesWithIconv)
{
    TJapanCode japan;
    Oracle defines("UTF-16LE", "EUC-JP"), fromEuc("CP932", "EUC-JP"), fromJis("CP932", "ISO-2022-JP");
    int defined = 0;
    for (int j1 = 0x21; j1 <= 0x7e; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7e; ++j2) {
            std::string euc{static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
            if (!defines(euc))
                continue; // not a character of the table
            ++defined;
            std::string jis = esc + "$B" + std::string{char(j1), char(j2)} + esc + "(B";
            auto expected = fromEuc(euc);
            ASSERT_TRUE(expected) << std::hex << j1 << j2;
            EXPECT_EQ(Hex(japan.EUC2SJIS(euc)), Hex(*expected)) << std::hex << j1 << j2;
            EXPECT_EQ(fromJis(jis), expected) << std::hex << j1 << j2;
            EXPECT_EQ(Hex(japan.JIS2SJIS(jis)), Hex(*expected)) << std::hex << j1 << j2;
        }
    }
    EXPECT_EQ(defined, 6879);
}

TEST(JapanCode, GetCodePageFollowsAliasesIgnoringCase)
{
    struct Case {
        const char* name;
        int codePage;
    } cases[] = {
        {"", 0},
        {"no-such-charset", 0},
        {"shift_jis", 932},
        {"X-SJIS", 932},            // an alias, in capitals
        {"Windows-31J", 932},
        {"euc-jp", 51932},
        {"x-euc-jp", 51932},
        {"iso-2022-jp", 50220},
        {"csISO2022JP", 50221},
        {"us-ascii", 20127},        // InternetEncoding wins over CodePage
        {"utf-16", 1200},           // CodePage alone
        {"latin1", 28591},
        {"ks_c_5601-1987", 949},
        {"KOI8-R", 20866},
        {"windows-1258", 1258},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TJapanCode::GetCodePage(c.name), c.codePage) << c.name;
    EXPECT_EQ(TJapanCode::GetCodePage("shift_jis\0x"s), 0); // the whole name counts
}

TEST(JapanCode, EveryRegisteredCharsetHasAConverter)
{
    for (const lantern::TCharsetEntry& entry : lantern::TCharsetDatabase::Entries()) {
        int codePage = TJapanCode::GetCodePage(entry.Name);
        ASSERT_NE(codePage, 0) << entry.Name;
        const char* converter = lantern::TCharsetDatabase::ConverterName(codePage);
        ASSERT_NE(converter, nullptr) << entry.Name;
        iconv_t cd = iconv_open("UTF-16LE", converter);
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << entry.Name << " " << converter;
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
}

TEST(JapanCode, MultiByte2UnicodeConvertsTheWholeText)
{
    TJapanCode japan;
    EXPECT_EQ(japan.MultiByte2Unicode("\xe6\x97\xa5\xe6\x9c\xac", 65001), u"\u65e5\u672c");
    EXPECT_EQ(japan.MultiByte2Unicode("\x88\x9f", 0), u"\u4e9c"); // the program's code page
    EXPECT_EQ(japan.MultiByte2Unicode("a\0b"s, 20127), u"a\0b"s);  // zero bytes do not end it
    EXPECT_EQ(japan.MultiByte2Unicode("", 932), u"");
    EXPECT_EQ(japan.MultiByte2Unicode("a\xff", 65001), u"a\ufffd"); // undefined bytes are marked
    // A code page the system cannot convert gives the system's message for the failure.
    std::u16string expected;
    for (const char* p = std::strerror(EINVAL); *p; ++p)
        expected += static_cast<char16_t>(*p);
    EXPECT_EQ(japan.MultiByte2Unicode("abc", 12345), expected);
}

TEST(JapanCode, ConvertEncodingByCharsetName)
{
    using lantern::Utf8ToSjis;
    struct Case {
        const char* charset;
        std::string text, sjis;
    } cases[] = {
        {"ISO-2022-JP", "a" + esc + "$B0!" + esc + "(B", "a\x88\x9f"},
        {"Euc-Jp", "a\xb0\xa1", "a\x88\x9f"},
        {"x-euc-jp", "a\xb0\xa1", "a\x88\x9f"},        // an alias goes through the code page
        {"utf-8", "\xe7\xbe\x85\xe7\x94\x9f\xe9\x96\x80", Utf8ToSjis("羅生門")},
        {"koi8-r", "\xf0\xf2\xe9\xf7\xe5\xf4", Utf8ToSjis("ПРИВЕТ")},
        {"gb2312", "\xd6\xd0\xce\xc4", Utf8ToSjis("中文")},
        {"utf-16le", "a\0b\0"s, "ab"},
        {"iso-8859-1", "caf\xe9", "caf?"},            // no e-acute in the program's code page
        {"euc-kr", "\xc7\xd1", "?"},                   // nor Hangul
        // Bytes the charset does not define become one '?' each, between converted text.
        {"us-ascii", "a\x80\xff b\xe9", "a?? b?"},
        {"utf-8", "\xff\xe7\xbe\x85\xfe\xfe", "?" + Utf8ToSjis("羅") + "??"},
        // The program's own code page, an unknown name and no name leave the bytes alone,
        // invalid double-byte characters and zero bytes included.
        {"shift_jis", "\x81\x00\xff\x88"s, "\x81\x00\xff\x88"s},
        {"x-unknown", "\x81\x00\xff\x88"s, "\x81\x00\xff\x88"s},
        {"", "\xa4\xa2", "\xa4\xa2"},
        // ASCII stays itself, but where the encoding gives its bytes another meaning.
        {"utf-8", "a+AGE-~{b}~\x1b$B\0"s, "a+AGE-~{b}~\x1b$B\0"s},
        {"iso-8859-1", "plain text\r\n", "plain text\r\n"},
        {"utf-7", "a+AGE-", "aa"},
        {"utf-16be", "\0a\0b"s, "ab"},
        {"iso-2022-kr", "\x0e\x21\x21\x0f", "\x81\x40"},
    };
    TJapanCode japan;
    for (const Case& c : cases)
        EXPECT_EQ(Hex(japan.ConvertEncoding(c.text, c.charset)), Hex(c.sjis)) << c.charset;
}

// Broken input through every registered name: truncated escapes, odd byte counts, lone lead
// bytes, zero bytes. Nothing may escape and nothing may be read past the end (the sanitizer
// build checks the latter).
TEST(JapanCode, BadInputNeverThrows)
{
    std::vector<std::string> texts = {
        esc, esc + "$", esc + "$B", esc + "$B0", "\x81", "\xa4", "\xa4\xa2\xa4", "\x8e", "\x8f\xa1",
        "\xff\xfe\x00"s, "\xe3\x81", "+AGE", "a\0\x1b$B\0"s,
    };
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::string noise(random() % 64, '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        texts.push_back(noise);
    }
    std::vector<std::string> names = {"no-such-charset", "", "\xff"};
    for (const lantern::TCharsetEntry& entry : lantern::TCharsetDatabase::Entries())
        if (!entry.AliasForCharset)
            names.push_back(entry.Name);
    TJapanCode japan;
    for (const std::string& text : texts) {
        EXPECT_NO_THROW(japan.Convert(text));
        for (const std::string& name : names)
            EXPECT_NO_THROW(japan.ConvertEncoding(text, name)) << name;
    }
}
