/*
 * Wraps POSIX file-system calls for names held in the program's encoding. Names handed to the
 * system go through SystemFileName first, and names read back, from readdir or getcwd, go through
 * ProgramFileName. Failures come back as false or empty results. Masks are matched one character
 * at a time, with a lead byte and the byte after it counting as one character. Paths are split
 * into non-empty segments for ExpandFileName and ExtractRelativePath.
 */
#include "platform/FileUtils.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lantern {

namespace {

bool IsAscii(std::string_view text)
{
    // Bytes below 0x80 are the same in both encodings, so such names skip conversion.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool StatName(const std::string& name, struct stat& info)
{
    // An empty name fails without calling stat. stat follows symbolic links, so a link to a folder
    // counts as a folder.
    return !name.empty() && ::stat(SystemFileName(name).c_str(), &info) == 0;
}

// False for a time outside the years 1 to 9999.
bool TimespecToDateTime(const timespec& time, TDateTime& value)
{
    try {
        TDateTime seconds = TimeTToDateTime(time.tv_sec);
        // Nanoseconds are truncated to milliseconds: 123456789 ns becomes 123 ms, which is
        // 123/86400000 of a day. An EConvertError from TimeTToDateTime becomes a false result.
        value = ComposeDateTime(seconds, static_cast<double>(time.tv_nsec / 1000000) / (24.0 * 60 * 60 * 1000));
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// Splits a text into characters, a double-byte character being one.
std::vector<std::string_view> Characters(std::string_view text)
{
    std::vector<std::string_view> characters;
    for (size_t i = 0; i < text.size();) {
        // A lead byte in the last position has no partner and stands alone as a one-byte
        // character.
        size_t length = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

bool SameCharacter(std::string_view a, std::string_view b)
{
    // Single bytes compare without regard to case; a two-byte character must match exactly.
    return a.size() == 1 && b.size() == 1 ? SameText(a, b) : a == b;
}

std::vector<std::string_view> Segments(std::string_view path)
{
    std::vector<std::string_view> segments;
    for (size_t i = 0; i < path.size();) {
        size_t end = path.find(PathDelim, i);
        if (end == std::string_view::npos)
            end = path.size();
        // Empty segments are skipped, so "/a//b" gives "a" and "b".
        if (end > i)
            segments.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return segments;
}

} // namespace

std::string SystemFileName(std::string_view name)
{
    return IsAscii(name) ? std::string(name) : SjisToUtf8(name);
}

std::string ProgramFileName(std::string_view systemName)
{
    return IsAscii(systemName) ? std::string(systemName) : Utf8ToSjis(systemName);
}

bool FileExists(const std::string& name)
{
    struct stat info {};
    return StatName(name, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& name)
{
    struct stat info {};
    return StatName(name, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& name)
{
    struct stat info {};
    return StatName(name, info) && S_ISREG(info.st_mode);
}

bool CreateDir(const std::string& name)
{
    return !name.empty() && ::mkdir(SystemFileName(name).c_str(), 0777) == 0;
}

bool ForceDirectories(const std::string& name)
{
    // For example, "a/b/c/" becomes "a/b/c". Its parents "a/b" and then "a" are made first,
    // top-down as the recursion unwinds.
    std::string folder = ExcludeTrailingPathDelimiter(name);
    if (folder.empty())
        return false;
    if (DirectoryExists(folder))
        return true;
    std::string parent = ExtractFileDir(folder);
    // parent equals folder only at the root "/", which stops the recursion. A relative single name
    // has an empty parent.
    if (!parent.empty() && parent != folder && !ForceDirectories(parent))
        return false;
    return CreateDir(folder) || DirectoryExists(folder); // another process may have made it meanwhile
}

bool RemoveDir(const std::string& name)
{
    return !name.empty() && ::rmdir(SystemFileName(name).c_str()) == 0;
}

bool DeleteFile(const std::string& name)
{
    return FileExists(name) && ::unlink(SystemFileName(name).c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName)
{
    if (oldName.empty() || newName.empty())
        return false;
    const std::string from = SystemFileName(oldName), to = SystemFileName(newName);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag or call is not supported. Any other error, including EEXIST
    // when newName exists, is a failure.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace flag: check first, then rename.
    struct stat info {};
    // lstat does not follow links, so even a dangling link at newName counts as existing.
    return ::lstat(to.c_str(), &info) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSetDate(const std::string& name, TDateTime value)
{
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    // Called only for the milliseconds, which DateTimeToTimeT drops.
    DecodeTime(value, hour, minute, second, millisecond);
    timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    times[1].tv_sec = DateTimeToTimeT(value);
    times[1].tv_nsec = millisecond * 1000000L;
    // Both timestamps are prepared before the empty-name check, but nothing reaches the system for
    // an empty name.
    return !name.empty() && ::utimensat(AT_FDCWD, SystemFileName(name).c_str(), times, 0) == 0;
}

bool FileAge(const std::string& name, TDateTime& value)
{
    struct stat info {};
    if (!StatName(name, info))
        return false;
    return TimespecToDateTime(info.st_mtim, value);
}

// fstat on an open descriptor, so the name is not looked up again.
bool FileGetDate(int handle, TDateTime& value)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return false;
    return TimespecToDateTime(info.st_mtim, value);
}

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // "*.*" also matches names without a dot, as Windows does.
    if (mask == "*.*")
        mask = "*";
    const auto n = Characters(name), m = Characters(mask);
    size_t i = 0, j = 0, starMask = std::string_view::npos, starName = 0;
    // Greedy matching with backtracking: each '*' records where it stands in the mask and the
    // name. On a mismatch, matching resumes after that star with the star covering one more name
    // character. For "ab.txt" against "*.txt", the '.' fails on "a" and "b", then the rest matches
    // from index 2.
    while (i < n.size()) {
        if (j < m.size() && m[j] == "*") {
            starMask = j++;
            starName = i;
        } else if (j < m.size() && (m[j] == "?" || SameCharacter(m[j], n[i]))) {
            ++i;
            ++j;
        } else if (starMask != std::string_view::npos) {
            j = starMask + 1;
            i = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty remainder.
    while (j < m.size() && m[j] == "*")
        ++j;
    return j == m.size();
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    const std::string systemFolder = SystemFileName(folder.empty() ? std::string(".") : folder);
    // unique_ptr with closedir closes the folder on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(systemFolder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view systemName = entry->d_name;
        if (systemName == "." || systemName == "..")
            continue;
        struct stat info {};
        std::string fullName = systemFolder + "/" + std::string(systemName);
        // Folders are skipped, as are entries that stat cannot read, such as dangling links.
        if (::stat(fullName.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        // Converted before matching, so the pattern is compared in the program's encoding.
        std::string name = ProgramFileName(systemName);
        if (MatchesMask(name, pattern))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int order = AnsiCompareText(a, b);
        // Ties in the case-insensitive order fall back to byte order, so "A.txt" comes before
        // "a.txt" and the order is deterministic.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

std::string ExtractFilePath(std::string_view name)
{
    size_t delimiter = name.rfind(PathDelim);
    return delimiter == std::string_view::npos ? std::string() : std::string(name.substr(0, delimiter + 1));
}

std::string ExtractFileDir(std::string_view name)
{
    size_t delimiter = name.rfind(PathDelim);
    if (delimiter == std::string_view::npos)
        return {};
    // "/x" gives "/"; "a/b" gives "a".
    return std::string(name.substr(0, delimiter == 0 ? 1 : delimiter)); // the root keeps its delimiter
}

std::string ExtractFileName(std::string_view name)
{
    size_t delimiter = name.rfind(PathDelim);
    return std::string(delimiter == std::string_view::npos ? name : name.substr(delimiter + 1));
}

std::string ExtractFileExt(std::string_view name)
{
    std::string fileName = ExtractFileName(name);
    size_t dot = fileName.rfind('.');
    // Searches only the name part, so "dir.d/file" gives no extension and ".profile" is all
    // extension.
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

std::string ChangeFileExt(std::string_view name, std::string_view extension)
{
    size_t nameStart = name.rfind(PathDelim);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    size_t dot = name.rfind('.');
    // A dot at or before the last delimiter belongs to a folder: "a.b/c" with ".txt" gives
    // "a.b/c.txt".
    size_t end = dot != std::string_view::npos && dot >= nameStart ? dot : name.size();
    return std::string(name.substr(0, end)) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    std::string result(path);
    // An empty path becomes "/".
    if (result.empty() || result.back() != PathDelim)
        result += PathDelim;
    return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path)
{
    std::string result(path);
    // Stops at one character, so "/" stays the root. "a//" becomes "a".
    while (result.size() > 1 && result.back() == PathDelim)
        result.pop_back();
    return result;
}

std::string GetCurrentDir()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        // ERANGE means the buffer is too small, so its size doubles. Any other error gives an
        // empty result.
        buffer.resize(buffer.size() * 2);
    }
    return ProgramFileName(buffer.data());
}

std::string ExpandFileName(std::string_view name)
{
    std::string full = !name.empty() && name.front() == PathDelim
        ? std::string(name)
        : IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(name);
    std::vector<std::string_view> kept;
    for (std::string_view segment : Segments(full)) {
        if (segment == ".")
            continue;
        // ".." at the root finds nothing to remove and is dropped, so "/../a" gives "/a".
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string result;
    for (std::string_view segment : kept) {
        result += PathDelim;
        result += segment;
    }
    bool trailing = !name.empty() && name.back() == PathDelim;
    // The root gives "/"; a delimiter at the end of the input is kept. For example, "/a/./b/../c/"
    // gives "/a/c/".
    if (result.empty() || trailing)
        result += PathDelim;
    return result;
}

std::string ExtractRelativePath(std::string_view baseName, std::string_view destName)
{
    const std::string basePath = ExtractFilePath(ExpandFileName(baseName));
    const std::string destFull = ExpandFileName(destName);
    const std::string destPath = ExtractFilePath(destFull);
    const auto base = Segments(basePath), dest = Segments(destPath);
    size_t common = 0;
    // Segments compare byte for byte, with case significant.
    while (common < base.size() && common < dest.size() && base[common] == dest[common])
        ++common;
    std::string result;
    // For base "/a/b/x.txt" and dest "/a/c/y.txt", one segment is shared, so the result is "../"
    // then "c/" then "y.txt".
    for (size_t i = common; i < base.size(); ++i)
        result += "../";
    for (size_t i = common; i < dest.size(); ++i) {
        result += dest[i];
        result += PathDelim;
    }
    return result + ExtractFileName(destFull);
}

} // namespace lantern
