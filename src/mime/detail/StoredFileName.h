#pragma once
// StoredFileName: the name under which a message is stored, made from its subject in one
// place for the stored message and the mailbox. Bytes a file name cannot hold become "_"
// (a double-byte character is never split), a long subject is cut at a break (the callers
// differ there: see SubjectBreak), an empty one becomes "no subject", the name on disk
// (UTF-8) keeps within 255 bytes by whole characters, and " (2)", " (3)"... make it unique.
#include <functional>
#include <string>
#include <string_view>

namespace lantern::detail {

struct SubjectBreak {
    // Without a blank, "-" or "." within the first 240 bytes, cut after the first one beyond
    // them (the mailbox's rule) instead of after as many whole characters as fit.
    bool firstBreakBeyond;
};

// The subject as a file name without extension: unsafe bytes replaced and cut by the rule;
// a name that is blank after that becomes "no subject" (".eml" alone would be a hidden file).
std::string SubjectFileName(const std::string& subject, SubjectBreak rule);

// name + suffix, the name losing its last whole characters until the system's form (UTF-8)
// takes at most 255 bytes.
std::string FittedFileName(const std::string& name, const std::string& suffix);

// directory (its delimiter included) + the first name from the subject that exists not yet.
std::string UniqueStoredPath(const std::string& directory, const std::string& subject, const std::string& extension,
                             SubjectBreak rule, const std::function<bool(const std::string&)>& exists);

} // namespace lantern::detail
