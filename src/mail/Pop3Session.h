#pragma once
// TPop3Session speaks the POP3 protocol and nothing else: commands out, status lines and
// multi-line replies in, over a transport it is given. It knows no files, no messages and no
// policy; TPop3Client decides what to fetch and where it goes.
//
// A multi-line reply is handed to a sink piece by piece as it arrives, its dot-stuffing undone
// on the way, so that a message of any size passes through a few KiB of memory. The data ends
// at a "." line that follows a line feed (or opens the reply); a full stop doubled at the start
// of a line after CR LF loses one of its two. Whatever the server sent after the "." line is
// dropped.
//
// Bounds: a status line holds at most MaxStatusLine bytes and a multi-line reply at most the
// limit its caller gives; past either, EPop3Error ends the dialogue. A command holding CR, LF
// or a zero byte anywhere but its final CR LF is refused with EPop3Error before a byte of it
// is sent.
#include "platform/Exception.h"
#include "text/RegexpObj.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lantern {

// A dialogue that cannot go on: a refused command, a reply past its bound.
class EPop3Error : public Exception { using Exception::Exception; };

// Where a session's bytes come from and go to: a socket, or a script in a test.
class TPop3Transport {
public:
    virtual ~TPop3Transport() = default;
    // False when there is no connection to use.
    virtual bool Ready() = 0;
    // At most size bytes, waiting as long as the transport allows a reply to take; 0 when
    // nothing came in that time or the peer closed.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // All the bytes, or an exception.
    virtual void Write(const std::string& bytes) = 0;
};

// Takes the data of a multi-line reply as it arrives, dot-stuffing already undone.
class TPop3DataSink {
public:
    virtual ~TPop3DataSink() = default;
    virtual void Put(std::string_view bytes) = 0;
};

class TPop3Session {
public:
    using LineLogger = std::function<void(const std::string& line)>;

    static constexpr std::size_t ReadSize = 4096;
    static constexpr std::size_t MaxStatusLine = 64 * 1024;

    // buffer holds the bytes received and not yet consumed; the session uses the caller's, so
    // that the caller sees it. Every command and status line goes to log, right-trimmed.
    TPop3Session(TPop3Transport& transport, std::string& buffer, LineLogger log);
    TPop3Session(const TPop3Session&) = delete;
    TPop3Session& operator=(const TPop3Session&) = delete;

    // The command's bytes go out (unread input is dropped first) and are logged without their
    // line end. False when the transport is not ready.
    bool SendCommand(const std::string& command);
    // "PASS " + password, logged as one "*" per byte.
    bool SendPassword(const std::string& password);

    // One read of at most ReadSize bytes appended to the buffer; false on time-out or close.
    bool Receive();
    // One CR LF ended line (line end included), logged right-trimmed; false when the connection
    // ended first.
    bool ReceiveLine(std::string& line);
    // One status line; true when it is a well-formed "+OK" line.
    bool ReceiveStatus(std::string& line);
    // The data of a multi-line reply (its status line read before) up to the "." line, into
    // sink. False when the connection ended first: sink then has had whatever came.
    bool ReceiveData(TPop3DataSink& sink, std::size_t limit);
    bool ReceiveData(std::string& body, std::size_t limit);

    // True for a status line that the protocol calls positive.
    bool IsPositive(const std::string& line);
    // The "number value" lines of a LIST or UIDL body, in order, each given to take; anything
    // else is passed over.
    void ScanListing(const std::string& body, const std::function<void(const std::string& number, const std::string& value)>& take);

private:
    bool Transmit(const std::string& logged, const std::string& bytes);

    TPop3Transport& transport_;
    std::string& buffer_;
    LineLogger log_;
    TRegexpObj status_;
    TRegexpObj listingLine_;
};

} // namespace lantern
