/*
 * Writes one transcript file per connection into the folder held by the process-wide
 * TTranscriptFolder. A connection calls Begin, then Record for each chunk of bytes and Note for
 * events, and End closes the file; the destructor also calls End. A failed open or write leaves no
 * file open, so later Record and Note calls do nothing. The reason goes to TTranscriptFolder,
 * which passes on only the first failure since the last SetFolder and keeps it until TakeFailure
 * collects it. One mutex guards all of TTranscriptFolder's state.
 */
#include "app/TranscriptFile.h"

#include "app/Conversation.h"
#include "platform/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace lantern {

TTranscriptFolder& TTranscriptFolder::Instance()
{
    // The object is a function-local static, so it is built once even when threads race to the
    // first call.
    static TTranscriptFolder folder;
    return folder;
}

void TTranscriptFolder::SetFolder(const std::string& Folder)
{
    std::lock_guard lock(mutex_);
    folder_ = Folder;
    // A new folder can fail in its own way, so its first failure is reported again.
    reported_ = false;
}

std::string TTranscriptFolder::CheckWritable(const std::string& Folder)
{
    std::error_code error;
    std::filesystem::create_directories(Folder, error); // a folder that is there already is fine
    // mkstemp replaces the six X's with a unique suffix and creates the file. That shows the
    // folder accepts new files, and the probe is then removed.
    std::string probe = (std::filesystem::path(Folder) / ".lantern-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return SysErrorMessage(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::string();
}

std::string TTranscriptFolder::Folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

void TTranscriptFolder::SetOnFailure(std::function<void(const std::string&, const std::string&)> OnFailure)
{
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(OnFailure);
}

void TTranscriptFolder::ReportFailure(const std::string& Folder, const std::string& Reason)
{
    std::function<void(const std::string&, const std::string&)> report;
    {
        std::lock_guard lock(mutex_);
        // Failures that still arrive for a folder that has since been replaced are dropped.
        if (reported_ || Folder != folder_)
            return; // told already, or about a folder no longer in use
        reported_ = true;
        pending_ = true;
        pendingFolder_ = Folder;
        pendingReason_ = Reason;
        // The callback is copied under the lock and called after the lock is released, so it may
        // call TakeFailure without deadlocking.
        report = onFailure_;
    }
    if (report)
        report(Folder, Reason);
}

bool TTranscriptFolder::TakeFailure(std::string& Folder, std::string& Reason)
{
    std::lock_guard lock(mutex_);
    if (!pending_)
        return false;
    pending_ = false;
    Folder = std::move(pendingFolder_);
    Reason = std::move(pendingReason_);
    return true;
}

TTranscriptFile::~TTranscriptFile()
{
    End();
}

std::string TTranscriptFile::NameFor(std::int64_t Time, const std::string& Address, int Port)
{
    // Time is in milliseconds. The whole seconds feed the local-time stamp, and the remainder
    // becomes the three-digit fraction.
    const std::time_t seconds = static_cast<std::time_t>(Time / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(Time % 1000));
    std::string address = Address;
    for (char& c : address)
        if (c == ':' || c == '/')
            c = '-';
    return std::string(stamp) + "_" + address + "_" + std::to_string(Port) + ".txt";
}

void TTranscriptFile::Begin(const std::string& Address, int Port, const std::string& Host)
{
    End();
    folder_ = TTranscriptFolder::Instance().Folder();
    if (folder_.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(folder_, error); // a folder that is there already is fine
    const std::int64_t now = TConversation::Now();
    const std::string name = NameFor(now, Address, Port);
    // Two connections from one peer and port within a millisecond: the second gets a suffix.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // A suffix goes in before ".txt": "_8080.txt" becomes "_8080-1.txt", then "_8080-2.txt",
        // up to 99 suffixes.
        fileName_ = folder_ + "/" + (attempt == 0 ? name : name.substr(0, name.size() - 4) + "-" + std::to_string(attempt) + ".txt");
        // O_EXCL makes choosing the name and creating the file a single step, so two connections
        // never share a file.
        fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        // This is errno from the last open, which is EEXIST when all hundred names were taken.
        const int code = errno;
        Fail(SysErrorMessage(code));
        return;
    }
    Note("BEG " + Address + " port " + std::to_string(Port) + (Host.empty() ? std::string() : " " + Host));
}

void TTranscriptFile::Record(char Direction, std::string_view Bytes)
{
    if (fd_ < 0)
        return;
    std::string record = TConversation::TimeStamp(TConversation::Now());
    record += ' ';
    record += Direction;
    record += "> ";
    record += std::to_string(Bytes.size());
    record += ' ';
    record += Bytes;
    // For example, "HI" is written as "C> 2 HI" followed by an added LF. The count stays 2, so a
    // reader takes exactly two bytes and then skips the LF.
    if (Bytes.empty() || Bytes.back() != '\n')
        record += '\n';
    Write(record);
}

void TTranscriptFile::Note(std::string_view Text)
{
    if (fd_ < 0)
        return;
    Write(TConversation::TimeStamp(TConversation::Now()) + " == " + std::string(Text) + "\n");
}

void TTranscriptFile::End()
{
    if (fd_ < 0)
        return;
    Note("END");
    // Note can fail and close the file itself, so the descriptor is checked again before closing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TTranscriptFile::Write(const std::string& Bytes)
{
    // One record, one write: a record is never interleaved with another or left half done
    // by this program, whatever happens to it afterwards.
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t written = ::write(fd_, Bytes.data() + done, Bytes.size() - done);
        // An interrupted write is retried, and a short write continues from the first byte not yet
        // written.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = errno;
            ::close(fd_);
            fd_ = -1;
            // When errno is zero, EIO is reported as the reason.
            Fail(SysErrorMessage(code != 0 ? code : EIO));
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

void TTranscriptFile::Fail(const std::string& Reason)
{
    TTranscriptFolder::Instance().ReportFailure(folder_, Reason);
}

} // namespace lantern
