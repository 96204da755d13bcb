#pragma once
// File-system helpers. Names inside the program are CP932 bytes; they cross into the
// operating system as UTF-8, as Windows converts ANSI names, so names on disk stay readable.
// The path delimiter is '/'. Failures are reported as results, never as exceptions.
#include "platform/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

namespace lantern {

constexpr char PathDelim = '/';

// The name the operating system sees (UTF-8); plain ASCII names are returned as they are.
std::string SystemFileName(std::string_view name);
// The reverse, for names read from the operating system.
std::string ProgramFileName(std::string_view systemName);

// A file that is not a folder.
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);
// An ordinary file: not a folder, device, pipe or socket (which may block or never end when read).
bool IsRegularFile(const std::string& name);
bool CreateDir(const std::string& name);
// Creates the folder and every missing folder above it; true when the folder exists after.
bool ForceDirectories(const std::string& name);
bool RemoveDir(const std::string& name);
bool DeleteFile(const std::string& name);
// Never replaces an existing file: false when newName exists.
bool RenameFile(const std::string& oldName, const std::string& newName);

// The modification time, local time, to the millisecond.
bool FileSetDate(const std::string& name, TDateTime value);
bool FileAge(const std::string& name, TDateTime& value);
bool FileGetDate(int handle, TDateTime& value);

// Names (not paths) of the files in folder that match a pattern with '*' and '?', ASCII
// letters compared without regard to case, as Windows matches. Folders are skipped; the
// result is sorted by name without regard to case. An unreadable folder gives no names.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);
bool MatchesMask(std::string_view name, std::string_view mask);

// "dir/sub/name.ext": "dir/sub/", "dir/sub", "name.ext", ".ext".
std::string ExtractFilePath(std::string_view name);
std::string ExtractFileDir(std::string_view name);
std::string ExtractFileName(std::string_view name);
std::string ExtractFileExt(std::string_view name);
// extension with its dot, or empty to remove the extension.
std::string ChangeFileExt(std::string_view name, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

std::string GetCurrentDir();
// Absolute and normalised: relative names are taken from the current folder, runs of
// delimiters collapse, "." segments go and ".." removes the segment before it (never the root).
std::string ExpandFileName(std::string_view name);
// destName relative to the folder of baseName (baseName ends in '/' when it is the folder
// itself), with ".." steps where needed.
std::string ExtractRelativePath(std::string_view baseName, std::string_view destName);

} // namespace lantern
