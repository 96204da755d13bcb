#pragma once
// The operator's language for texts the library shows a person (captions of the POP3 log,
// the example programs' output). The library has no catalogue of its own: a program that has
// one installs a translator at start-up, before any thread starts; until then, and in a program
// that installs none, every text stays as written. Log lines, transcripts and file formats are
// data and never go through here.
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the catalogue where it is written (a table of captions) and leaves it as
// it is; TranslateText looks it up where it is shown. The catalogue tools read this name as
// Qt's QT_TRANSLATE_NOOP.
#define LANTERN_TRANSLATE_NOOP(Context, SourceText) SourceText

namespace lantern {

// Looks SourceText (UTF-8) up under Context; returns the translation in UTF-8, or nothing
// when the catalogue has none.
using TTranslator = std::string (*)(const char* Context, const char* SourceText);

void SetTranslator(TTranslator Translator);

// SourceText in the operator's language, in UTF-8: the installed translator's answer, or
// SourceText itself when there is no translator or it has no entry. The catalogue tools read
// this name as Qt's translate().
std::string TranslateText(const char* Context, const char* SourceText);

// Text with %1 ... %9 replaced by Args in order, as Qt's QString::arg does, so that a
// translation can put the values where its language wants them. A % before anything else
// stays as it is.
std::string FillArgs(std::string_view Text, std::initializer_list<std::string_view> Args);

} // namespace lantern
