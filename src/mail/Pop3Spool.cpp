#include "mail/Pop3Spool.h"

#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

#include <atomic>
#include <cstdio>
#include <random>

namespace lantern {

namespace {

constexpr std::size_t WriteBlock = 256 * 1024;

// A name no other file in the folder has; hidden and not ".eml", so that nothing that lists
// the stored messages takes it for one.
std::string TemporaryIn(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    for (;;) {
        const std::string name = folder + PathDelim + ".lantern-" + IntToStr(static_cast<long long>(salt)) + "-" +
                                 IntToStr(static_cast<long long>(counter++)) + ".part";
        if (!FileExists(name))
            return name;
    }
}

} // namespace

TPop3Spool::TPop3Spool(const std::string& folder) : temporary_(TemporaryIn(folder))
{
    file_ = std::make_unique<TFileStream>(temporary_, fmCreate);
}

TPop3Spool::~TPop3Spool()
{
    Discard();
}

void TPop3Spool::Put(std::string_view bytes)
{
    size_ += bytes.size();
    if (kept_.size() < KeptInMemory)
        kept_.append(bytes.substr(0, KeptInMemory - kept_.size()));
    if (!error_.empty())
        return;
    pending_.append(bytes);
    if (pending_.size() >= WriteBlock)
        Flush();
}

void TPop3Spool::Flush()
{
    if (pending_.empty() || !error_.empty())
        return;
    try {
        file_->WriteBuffer(pending_);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
    pending_.clear();
}

void TPop3Spool::Fail(const std::string& reason)
{
    error_ = reason;
    pending_.clear();
    pending_.shrink_to_fit();
}

std::string TPop3Spool::Text()
{
    if (size_ <= KeptInMemory)
        return kept_;
    if (size_ <= ReadBackLimit) {
        Flush();
        if (error_.empty()) {
            try {
                std::string text(size_, '\0');
                file_->Seek(0, soBeginning);
                file_->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
                file_->Seek(0, soEnd);
                return text;
            } catch (const std::exception& error) {
                Fail(error.what());
            }
        }
    }
    const std::size_t blank = kept_.find("\r\n\r\n");
    return blank == std::string::npos ? kept_ : kept_.substr(0, blank + 4);
}

bool TPop3Spool::Commit(const std::string& path, TDateTime date)
{
    Flush();
    if (error_.empty() && file_) {
        file_.reset(); // closed before it moves, so that every byte is in the file
        // Replacing on purpose: the header file of the same message gives way to the whole.
        if (std::rename(SystemFileName(temporary_).c_str(), SystemFileName(path).c_str()) == 0) {
            temporary_.clear();
            FileSetDate(path, date);
            return true;
        }
        error_ = "Cannot move " + temporary_ + " to " + path;
    }
    Discard();
    return false;
}

void TPop3Spool::Discard()
{
    file_.reset();
    if (!temporary_.empty())
        DeleteFile(temporary_);
    temporary_.clear();
}

} // namespace lantern
