#include "text/RegexpObj.h"

#include <pcre2.h>

#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>

namespace lantern {

namespace regexp_detail {
void CodeFree::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }
void MatchDataFree::operator()(pcre2_real_match_data_8* data) const { pcre2_match_data_free(data); }
} // namespace regexp_detail

namespace {

constexpr std::size_t keptCaptureRoom = 64 * 1024;

struct OptionBit {
    int classic;
    uint32_t pcre2;
};

constexpr OptionBit compileOptions[] = {
    {reCaseless, PCRE2_CASELESS},     {reMultiline, PCRE2_MULTILINE},
    {reDotAll, PCRE2_DOTALL},         {reExtended, PCRE2_EXTENDED},
    {reAnchored, PCRE2_ANCHORED},     {reDollarEndOnly, PCRE2_DOLLAR_ENDONLY},
    {reUngreedy, PCRE2_UNGREEDY},
};

constexpr OptionBit matchOptions[] = {
    {reAnchored, PCRE2_ANCHORED}, {reNotBol, PCRE2_NOTBOL},
    {reNotEol, PCRE2_NOTEOL},     {reNotEmpty, PCRE2_NOTEMPTY},
};

// Translates the classic option bits; false when a bit has no meaning here.
template <size_t N>
bool TranslateOptions(int options, const OptionBit (&table)[N], uint32_t& translated)
{
    translated = 0;
    for (const OptionBit& bit : table) {
        if (options & bit.classic) {
            translated |= bit.pcre2;
            options &= ~bit.classic;
        }
    }
    return options == 0;
}

std::string ErrorMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

// True when the bytes of part lie inside the bytes of whole.
bool LiesWithin(std::string_view part, std::string_view whole)
{
    std::less<const char*> before;
    return !before(part.data(), whole.data()) && !before(whole.data() + whole.size(), part.data() + part.size());
}

bool IsWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Compiled code by options and pattern text, for the whole process. Mail parsing makes the
// same dozen patterns for every message, and copying compiled code costs a fraction of
// compiling it again. Bounded: short patterns only, and emptied whole when full.
class CompiledCodeCache {
public:
    using Code = std::unique_ptr<pcre2_code, regexp_detail::CodeFree>;

    static std::string Key(const std::string& pattern, uint32_t options)
    {
        return std::to_string(options) + ':' + pattern;
    }

    Code CopyOf(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = codes_.find(key);
        return Code(found == codes_.end() ? nullptr : pcre2_code_copy(found->second.get()));
    }

    void Keep(std::string key, const pcre2_code* code)
    {
        if (key.size() > maxKeyLength)
            return;
        Code copy(pcre2_code_copy(code));
        if (!copy)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (codes_.size() >= capacity)
            codes_.clear();
        codes_.emplace(std::move(key), std::move(copy));
    }

private:
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t maxKeyLength = 256;
    std::mutex mutex_;
    std::unordered_map<std::string, Code> codes_;
};

// Never destroyed: a detached thread may still make a pattern while the process exits.
CompiledCodeCache& CodeCache()
{
    alignas(CompiledCodeCache) static unsigned char storage[sizeof(CompiledCodeCache)];
    static CompiledCodeCache* const cache = ::new (storage) CompiledCodeCache;
    return *cache;
}

} // namespace

TRegexpObj::TRegexpObj(const std::string& pattern, int options) : Pattern(pattern)
{
    CompilePattern(options);
}

TRegexpObj::~TRegexpObj() = default;

void TRegexpObj::CompilePattern(int options)
{
    Compiled.reset();
    matchData_.reset();
    StudyData = false;
    groupCount_ = 0;
    uint32_t translated = 0;
    if (!TranslateOptions(options, compileOptions, translated)) {
        ErrorText = "unknown option bit(s) set";
        ErrorOffset = 0;
        return;
    }
    std::string key = CompiledCodeCache::Key(Pattern, translated);
    Compiled = CodeCache().CopyOf(key);
    if (!Compiled) {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // The whole byte length is passed, so a zero byte in the pattern stands for itself.
        Compiled.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.c_str()), Pattern.size(),
                                     translated, &errorCode, &errorOffset, nullptr));
        if (!Compiled) {
            ErrorText = ErrorMessage(errorCode);
            ErrorOffset = static_cast<int>(errorOffset);
            return;
        }
        CodeCache().Keep(std::move(key), Compiled.get());
    }
    uint32_t captureCount = 0;
    pcre2_pattern_info(Compiled.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    groupCount_ = static_cast<int>(captureCount);
    // Sized once for this pattern, so that matching allocates nothing but the capture texts.
    matchData_.reset(pcre2_match_data_create_from_pattern(Compiled.get(), nullptr));
    if (!matchData_) {
        Compiled.reset();
        ErrorText = ErrorMessage(PCRE2_ERROR_NOMEMORY);
    }
}

bool TRegexpObj::Compile(const std::string& pattern, int options)
{
    ErrorText.clear();
    ErrorOffset = 0;
    Pattern = pattern;
    CompilePattern(options);
    ExecResult = 0;
    Captures.Clear();
    return Compiled != nullptr;
}

bool TRegexpObj::Study(int /*options*/)
{
    if (!Compiled)
        return false;
    ErrorText.clear();
    int result = pcre2_jit_compile(Compiled.get(), PCRE2_JIT_COMPLETE);
    StudyData = result == 0;
    // A library built without machine-code support still matches, only more slowly.
    if (result != 0 && result != PCRE2_ERROR_JIT_BADOPTION)
        ErrorText = ErrorMessage(result);
    return ErrorText.empty();
}

int TRegexpObj::Match(std::string_view subject, int options)
{
    uint32_t translated = 0;
    if (!TranslateOptions(options, matchOptions, translated))
        return PCRE2_ERROR_BADOPTION;
    // Never a null pointer, even for an empty view: the library refuses one.
    auto bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
    int result = pcre2_match(Compiled.get(), bytes, subject.size(), 0, translated,
                             matchData_.get(), nullptr);
    // Machine code runs on a small fixed stack; the interpreter can go on where it gives up.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result = pcre2_match(Compiled.get(), bytes, subject.size(), 0, translated | PCRE2_NO_JIT,
                             matchData_.get(), nullptr);
    return result;
}

// The results are about to be replaced; a text that lies in one of them is moved (PreMatch,
// PostMatch) or copied (a capture) into held_ first, and the view follows it there.
std::string_view TRegexpObj::HoldIfOwnResult(std::string_view text)
{
    if (text.empty() || LiesWithin(text, held_))
        return text;
    auto moveFrom = [&](std::string& result) {
        std::size_t offset = static_cast<std::size_t>(text.data() - result.data());
        held_.swap(result);
        return std::string_view(held_).substr(offset, text.size());
    };
    if (LiesWithin(text, PreMatch))
        return moveFrom(PreMatch);
    if (LiesWithin(text, PostMatch))
        return moveFrom(PostMatch);
    for (int i = 0; i < Captures.Count(); ++i) {
        const std::string& capture = Captures[i];
        if (LiesWithin(text, capture)) {
            std::size_t offset = static_cast<std::size_t>(text.data() - capture.data());
            held_.assign(capture);
            return std::string_view(held_).substr(offset, text.size());
        }
    }
    return text;
}

// The captures are written over the previous ones where there are as many: a scan over
// thousands of header fields would otherwise make two new strings per capture and match. A
// large capture's room is not kept for the small ones after it.
void TRegexpObj::SetCaptures(std::string_view subject, const std::size_t* pairs)
{
    const int count = groupCount_ + 1;
    auto capture = [&](int i) {
        const std::size_t start = pairs[2 * i];
        const std::size_t end = pairs[2 * i + 1];
        if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start)
            return std::string_view();
        return subject.substr(start, end - start);
    };
    bool fresh = Captures.Count() != count || Captures.GetSorted();
    for (int i = 0; i < count && !fresh; ++i)
        fresh = Captures[i].capacity() > keptCaptureRoom && capture(i).size() < Captures[i].capacity() / 4;
    if (fresh) {
        Captures.Clear();
        Captures.SetSorted(false);
        for (int i = 0; i < count; ++i)
            Captures.Add(std::string(capture(i)));
        return;
    }
    for (int i = 0; i < count; ++i) {
        Captures.Put(i, capture(i));
        Captures.PutObject(i, nullptr);
    }
}

bool TRegexpObj::ExecuteAt(std::string_view text, std::size_t from, int options)
{
    if (!Compiled)
        return false;
    ExecResult = 0;
    if (from > text.size()) {
        ExecResult = PCRE2_ERROR_BADOFFSET;
        return false;
    }
    // The remainder is handed over as a subject of its own, so that nothing before `from`
    // is visible to "^", "\b" or look-behind: the same as matching a copy of it.
    ExecResult = Match(text.substr(from), options);
    if (ExecResult <= 0)
        return false;
    text = HoldIfOwnResult(text);
    std::string_view subject = text.substr(from);

    const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(matchData_.get());
    SetCaptures(subject, pairs);
    PreMatch.clear();
    PostMatch.clear();
    scanText_ = text;
    scanFrom_ = from;
    matchStart_ = from + pairs[0];
    matchEnd_ = from + (pairs[1] < pairs[0] ? pairs[0] : pairs[1]); // never before the start
    return true;
}

bool TRegexpObj::Execute(const std::string& subject, int options)
{
    if (!ExecuteAt(subject, 0, options))
        return false;
    // scanText_, not subject: the subject may have been one of the results just replaced.
    PreMatch.assign(scanText_.substr(0, matchStart_));
    PostMatch.assign(scanText_.substr(matchEnd_));
    return true;
}

std::string TRegexpObj::escape(const std::string& text)
{
    std::string result;
    result.reserve(text.size() * 2);
    for (char c : text) {
        if (!IsWordByte(static_cast<unsigned char>(c)))
            result += '\\';
        result += c;
    }
    return result;
}

} // namespace lantern
