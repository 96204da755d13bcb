/*
 * Keeps one process-wide translator in an atomic pointer, so a reader never sees a torn value. A
 * text falls back to its source whenever no translator is installed or the translator gives an
 * empty answer.
 */
#include "platform/Translate.h"

#include <atomic>

namespace lantern {

namespace {
std::atomic<TTranslator> CurrentTranslator{nullptr};
}

void SetTranslator(TTranslator Translator)
{
    CurrentTranslator.store(Translator);
}

std::string TranslateText(const char* Context, const char* SourceText)
{
    if (const TTranslator translator = CurrentTranslator.load()) {
        std::string translated = translator(Context, SourceText);
        if (!translated.empty())
            return translated;
    }
    return SourceText;
}

std::string FillArgs(std::string_view Text, std::initializer_list<std::string_view> Args)
{
    std::string filled;
    filled.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const bool placeholder = Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] >= '1' && Text[i + 1] <= '9';
        // A non-placeholder gets index Args.size() and is copied as it stands. With Args
        // {"a","b"}, "%2" becomes "b" and the digit is skipped. "%3" gives index 2, which is not
        // below 2, so "%3" is copied unchanged.
        const std::size_t index = placeholder ? std::size_t(Text[i + 1] - '1') : Args.size();
        if (index < Args.size()) {
            filled += Args.begin()[index];
            ++i;
        } else {
            filled += Text[i];
        }
    }
    return filled;
}

} // namespace lantern
