/*
 * Carries bytes between memory, texts and files through one Read/Write/Seek interface. TStream's
 * GetSize, ReadBuffer, WriteBuffer and CopyFrom are built only on those virtual calls.
 * TMemoryStream keeps its bytes in a string with a separate position, and TStringStream reads that
 * same state. TFileStream opens a descriptor, takes a non-blocking flock chosen from the sharing
 * bits, and only then truncates for fmCreate, so an open that is refused leaves the file
 * unchanged.
 */
#include "platform/Stream.h"

#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/HugePages.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lantern {

namespace {

// Copies go through a buffer of at most this many bytes, so a large copy never holds the whole
// count in memory.
constexpr int64_t CopyBlockSize = 64 * 1024;

// The base is 0, the current position or the size, by origin, and a negative sum throws. For
// example, soEnd with offset -10 on a 4-byte stream gives -6 and raises, while a position past the
// end is accepted.
int64_t NewPosition(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size)
{
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? current : size;
    int64_t position = base + offset;
    if (position < 0)
        throw EStreamError("Invalid stream position " + std::to_string(position));
    return position;
}

std::string SystemReason(int error) { return SysErrorMessage(error); }

// A file failure as the user reads it, in the language of the rest of the interface:
// the file's name, what failed (UTF-8 here) and the system's reason.
std::string FileErrorText(const std::string& fileName, const char* whatFailed, const std::string& reason)
{
    return Utf8ToSjis("ﾌｧｲﾙ \"") + fileName + "\" " + Utf8ToSjis(whatFailed) + " (" + reason + ")";
}

} // namespace

// TStream

int64_t TStream::GetSize()
{
    // Seeks to the end to learn the size, then restores the caller's position, so the stream must
    // be seekable.
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A zero count never calls Read, so an empty transfer cannot fail even at the end of the data.
    if (count != 0 && Read(buffer, count) != count)
        throw EStreamError(Utf8ToSjis("ｽﾄﾘｰﾑの読み込みに失敗しました"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EStreamError(Utf8ToSjis("ｽﾄﾘｰﾑの書き込みに失敗しました"));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // Count 0 rewinds the source and takes its whole size instead of copying from its current
    // position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // A 10-byte copy gets a 10-byte buffer; a 150 KiB copy runs in blocks of 64, 64 and 22 KiB.
    std::vector<char> buffer(static_cast<size_t>(std::min(count, CopyBlockSize)));
    for (int64_t left = count; left > 0;) {
        int64_t block = std::min(left, CopyBlockSize);
        source.ReadBuffer(buffer.data(), block);
        WriteBuffer(buffer.data(), block);
        left -= block;
    }
    return count;
}

// TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // A position past the end, reachable through Seek, gives 0 available bytes rather than a
    // negative count.
    int64_t available = std::max<int64_t>(0, GetSize() - position_);
    int64_t n = std::clamp<int64_t>(count, 0, available);
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end grows the data, and the gap is zero-filled: 2 bytes written at position
    // 10 of a 4-byte stream leave bytes 4 to 9 zero and size 12.
    if (position_ + count > GetSize())
        data_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    position_ = NewPosition(offset, origin, position_, GetSize());
    return position_;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        throw EStreamError("Invalid stream size " + std::to_string(size));
    data_.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end; growing leaves it in place.
    position_ = std::min(position_, size);
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    // The whole source is loaded from its start; ReadBuffer throws if fewer bytes arrive than
    // GetSize reported.
    source.SetPosition(0);
    int64_t size = source.GetSize();
    SetSize(size);
    position_ = 0;
    source.ReadBuffer(data_.data(), size);
}

void TMemoryStream::SaveToStream(TStream& target) const
{
    target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// TStringStream

std::string TStringStream::ReadString(int64_t count)
{
    int64_t available = std::max<int64_t>(0, GetSize() - position_);
    // Sized to what is left from the position, so a count past the end returns only the remaining
    // bytes.
    std::string result(static_cast<size_t>(std::clamp<int64_t>(count, 0, available)), '\0');
    Read(result.data(), static_cast<int64_t>(result.size()));
    return result;
}

// TFileStream

namespace {

int OpenFlags(unsigned mode)
{
    // Truncating at open would empty a file that another open holds locked, before the lock could
    // refuse this one.
    if ((mode & fmCreate) == fmCreate)
        return O_RDWR | O_CREAT; // truncated only once the lock is held
    // Only the low two bits pick the access, and a value of 3 falls to read-only.
    switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

int LockOperation(unsigned mode)
{
    // fmCreate's bits do not reach 0xF0, so fmCreate alone counts as fmShareCompat and takes an
    // exclusive lock.
    unsigned share = mode & 0xF0;
    return share == fmShareDenyWrite || share == fmShareDenyNone ? LOCK_SH : LOCK_EX;
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName)
{
    bool create = (mode & fmCreate) == fmCreate;
    // Each failure closes the descriptor before throwing, so a failed construction leaves nothing
    // open; only fmCreate decides which exception type is raised.
    auto fail = [&](const std::string& reason) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (create)
            throw EFCreateError(FileErrorText(fileName, "を作成できません", reason));
        throw EFOpenError(FileErrorText(fileName, "を開けません", reason));
    };
    const std::string systemName = SystemFileName(fileName);
    fd_ = RetryInterrupted([&] { return ::open(systemName.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666); });
    if (fd_ < 0)
        fail(SystemReason(errno));
    struct stat info {};
    // Opening a directory read-only can succeed, so it is refused here and reported with EISDIR's
    // reason.
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode))
        fail(SystemReason(EISDIR));
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting for the
    // holder.
    const int locked = RetryInterrupted([&] { return ::flock(fd_, LockOperation(mode) | LOCK_NB); });
    if (locked < 0)
        fail(errno == EWOULDBLOCK ? Utf8ToSjis("他のﾌﾟﾛｾｽが使用中です") : SystemReason(errno));
    if (create && ::ftruncate(fd_, 0) < 0)
        fail(SystemReason(errno));
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    // read may return fewer bytes than asked, so the loop continues until count is met or read
    // returns 0 at the end of the file.
    while (done < count) {
        const ssize_t n = RetryInterrupted(
            [&] { return ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done)); });
        if (n < 0)
            throw EStreamError(FileErrorText(fileName_, "を読み込めません", SystemReason(errno)));
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = RetryInterrupted(
            [&] { return ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done)); });
        if (n < 0)
            throw EStreamError(FileErrorText(fileName_, "に書き込めません", SystemReason(errno)));
        // A zero-byte write ends the loop, and the short count then makes WriteBuffer throw.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    // lseek accepts a position past the end; a negative target fails and is raised here.
    off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (position < 0)
        throw EStreamError(FileErrorText(fileName_, "の読み書き位置を移動できません", SystemReason(errno)));
    return position;
}

int64_t TFileStream::GetSize()
{
    struct stat info {};
    if (::fstat(fd_, &info) < 0)
        throw EStreamError(FileErrorText(fileName_, "のｻｲｽﾞを取得できません", SystemReason(errno)));
    // Taken from fstat, so the position does not move.
    return info.st_size;
}

void TFileStream::SetSize(int64_t size)
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) < 0)
        throw EStreamError(FileErrorText(fileName_, "のｻｲｽﾞを変更できません", SystemReason(errno)));
}

std::string ReadFileText(const std::string& fileName, unsigned mode)
{
    TFileStream file(fileName, mode);
    std::string text;
    // The first read asks for the size fstat reported; a file reporting 0 reads nothing here and
    // gets all its bytes from the loop below.
    ResizeForFill(text, static_cast<std::size_t>(std::max<int64_t>(0, file.GetSize())));
    const auto length = static_cast<std::size_t>(file.Read(text.data(), static_cast<int64_t>(text.size())));
    // A short read means the file ended early, so the text is cut to what arrived.
    if (length < text.size()) {
        text.resize(length);
        return text;
    }
    // Past the size seen at the start, until the end is really reached.
    char block[65536];
    // Reading continues until Read returns 0, so bytes added after the fstat still come through.
    for (int64_t n; (n = file.Read(block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    return text;
}

} // namespace lantern
