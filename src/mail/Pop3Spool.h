#pragma once
// TPop3Spool takes a retrieved message (or header) as the POP3 session hands it over and
// writes it to a temporary file in the message folder. Commit makes that file the message's
// file in one rename, replacing a file of that name whole or not at all; a spool dropped
// without Commit removes its file, so a reply cut off leaves nothing behind.
//
// Memory stays bounded whatever the message's size. Only the first KeptInMemory bytes stay in
// memory; Text gives what the message is parsed from:
//  - the whole text when it is at most KeptInMemory bytes;
//  - the whole text read back once from the file when it is at most ReadBackLimit bytes;
//  - past that, the header block only (the kept start, cut after its first empty line): the
//    message's fields are all there, but its Body and parts stay empty, and its file holds
//    the whole text.
#include "mail/Pop3Session.h"
#include "platform/DateTime.h"
#include "platform/Stream.h"

#include <memory>
#include <string>
#include <string_view>

namespace lantern {

class TPop3Spool : public TPop3DataSink {
public:
    static constexpr std::size_t KeptInMemory = 1u << 20;
    static constexpr std::size_t ReadBackLimit = 4u << 20;

    // A new temporary file in folder; raises what TFileStream raises when it cannot be made.
    explicit TPop3Spool(const std::string& folder);
    ~TPop3Spool() override;
    TPop3Spool(const TPop3Spool&) = delete;
    TPop3Spool& operator=(const TPop3Spool&) = delete;

    // A failed write does not stop the reply from being read to its end, so that the dialogue
    // stays in step; it only makes Commit refuse.
    void Put(std::string_view bytes) override;

    // The bytes taken so far.
    std::size_t Size() const { return size_; }
    // The first KeptInMemory bytes taken.
    const std::string& Kept() const { return kept_; }
    // The text to parse the message from (see above).
    std::string Text();
    // Moves the file to path, replacing what is there, and dates it; false, with Error saying
    // why, when any write or the move failed (the temporary file is then gone).
    bool Commit(const std::string& path, TDateTime date);
    const std::string& Error() const { return error_; }
    const std::string& TemporaryName() const { return temporary_; }

private:
    void Flush();
    void Fail(const std::string& reason);
    void Discard();

    std::string temporary_;
    std::unique_ptr<TFileStream> file_;
    std::string pending_; // not yet written: the file is written in large blocks
    std::string kept_;    // the first KeptInMemory bytes
    std::size_t size_ = 0;
    std::string error_;
};

} // namespace lantern
