#pragma once
// Reading and writing a connected socket with a time-out, as a stream. CopyFrom (from TStream)
// sends a whole stream through Write.
#include "platform/Stream.h"
#include "platform/WinSocket.h"

#include <cstdint>

namespace lantern {

class TWinSocketStream : public TStream {
public:
    // The socket is not owned and must outlive the stream.
    TWinSocketStream(TCustomWinSocket& socket, int timeoutMs);

    // True when bytes can be read without blocking or the peer has closed (a read then
    // returns 0); false when nothing came within milliseconds. A closed socket reads as ended.
    bool WaitForData(int milliseconds);
    // The same wait, ended early (with false) by a message posted to the calling thread.
    bool WaitForDataOrMessage(int milliseconds);
    // Waits at most TimeOut for bytes and returns what one receive gives. 0 when the peer has
    // closed or nothing came in time; the socket stays open. Throws ESocketError on failure.
    int64_t Read(void* buffer, int64_t count) override;
    // Sends all count bytes or throws ESocketError; each wait for room is bounded by TimeOut.
    int64_t Write(const void* buffer, int64_t count) override;
    // A socket has no position: Seek returns 0 and SetSize does nothing.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    int TimeOut() const { return timeoutMs_; }
    void SetTimeOut(int milliseconds) { timeoutMs_ = milliseconds; }

private:
    TCustomWinSocket& socket_;
    int timeoutMs_;
};

} // namespace lantern
