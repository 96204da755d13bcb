#pragma once
// Transcripts of connections written as they go, one file per connection, so that nothing is
// lost when a window is reused or its log drops old lines. A connection thread writes its own
// file; no window is involved.
//
// File "YYYYMMDD-HHMMSS.mmm_ADDRESS_PORT.txt" in the folder (":" of an IPv6 address becomes
// "-"). Records, each starting with the local time:
//   hh:mm:ss.zzz == text                 a note (begin, end, files), ended by LF
//   hh:mm:ss.zzz C> N bytes              N bytes exactly as the client sent them
//   hh:mm:ss.zzz S> N bytes              N bytes exactly as they went to the client
// After the N bytes comes an LF unless they end with one already, so the usual line
// "hh:mm:ss.zzz C> 6 HELLO CR LF" reads as one line and every byte is still exact.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lantern {

// Where transcripts go, for the whole program: set on the window thread, read by every
// connection thread when its connection starts. Empty: no transcripts.
class TTranscriptFolder {
public:
    static TTranscriptFolder& Instance();

    void SetFolder(const std::string& Folder);
    // Whether transcripts can be written to Folder (made when it is missing): an empty text
    // when they can, the system's reason otherwise. For a folder given at start-up, so that a
    // mistake shows at once rather than at the first connection.
    static std::string CheckWritable(const std::string& Folder);
    std::string Folder() const;
    // Called on a connection thread the first time a transcript cannot be written to the
    // folder set now (once per SetFolder): the folder and the system's reason (code page 932).
    void SetOnFailure(std::function<void(const std::string&, const std::string&)> OnFailure);
    void ReportFailure(const std::string& Folder, const std::string& Reason);
    // The failure reported last and not yet taken: false when there is none. Lets the window
    // thread fetch it under this lock instead of receiving it across threads.
    bool TakeFailure(std::string& Folder, std::string& Reason);

private:
    mutable std::mutex mutex_;
    std::string folder_;
    bool reported_ = false;
    bool pending_ = false;
    std::string pendingFolder_, pendingReason_;
    std::function<void(const std::string&, const std::string&)> onFailure_;
};

class TTranscriptFile {
public:
    TTranscriptFile() = default;
    ~TTranscriptFile();
    TTranscriptFile(const TTranscriptFile&) = delete;
    TTranscriptFile& operator=(const TTranscriptFile&) = delete;

    // Starts a transcript in the folder that TTranscriptFolder names now (none when it names
    // none). A failure is reported through TTranscriptFolder; the connection goes on.
    void Begin(const std::string& Address, int Port, const std::string& Host);
    void Record(char Direction, std::string_view Bytes); // 'C' or 'S'
    void Note(std::string_view Text);
    void End();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& FileName() const { return fileName_; }

    // The file name for a connection that started at Time (milliseconds since the epoch).
    static std::string NameFor(std::int64_t Time, const std::string& Address, int Port);

private:
    void Write(const std::string& Bytes);
    void Fail(const std::string& Reason);

    int fd_ = -1;
    std::string folder_;
    std::string fileName_;
};

} // namespace lantern
