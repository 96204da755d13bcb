#pragma once
// Carries texts between a connection thread and a window. Nothing is shared: the sender
// copies the bytes into a movable block and posts it with the message, which owns it from
// then on; the receiver copies the bytes out and frees the block (Receive takes it out of the
// message record). A record without its block (an lParam set by hand) is only read: the block
// stays with whoever owns it.
//
// Block layout (little-endian), size 12 + (n + 1 rounded up to a multiple of 8):
//   0  4  the sending thread, as a 32-bit token (see below)
//   4  1  Flag, 0 or 1
//   5  3  zero
//   8  4  n, the number of data bytes
//  12  n  the data bytes, then zero bytes to the end of the block
//
// A thread object's address does not fit in 32 bits here, so offset 0 holds a token that a
// worker-side messenger registers for its thread while it lives. A block whose thread has
// gone since it was posted yields a null Thread instead of a dangling one, and sending to a
// thread whose worker-side messenger is gone fails instead of touching freed memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Messages.h"

namespace lantern {

class TThread;

// Names one connection of a worker thread, for a window that talks to it: the token that the
// worker-side messenger registered for that connection. Tokens are never reused, and a worker
// that serves one connection after another registers a new one for each (Renew), so a window
// that kept the token of an earlier connection reaches nothing: its sends fail. Null while a
// window has no connection.
class TConnectionToken {
public:
    TConnectionToken() = default;
    TConnectionToken(std::nullptr_t) {}
    explicit TConnectionToken(std::uint32_t Value) : value_(Value) {}
    std::uint32_t Value() const { return value_; }
    explicit operator bool() const { return value_ != 0; }
    friend bool operator==(TConnectionToken, TConnectionToken) = default;
    friend bool operator==(TConnectionToken Token, std::nullptr_t) { return Token.value_ == 0; }

private:
    std::uint32_t value_ = 0;
};

class TInterThreadMessenger {
public:
    static constexpr int BlockHeaderSize = 12;
    // The size of the block that carries Count bytes.
    static constexpr int BlockSize(int Count) { return BlockHeaderSize + (Count + 1 + 7) / 8 * 8; }

    TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage, TThread* Thread,
                          HWND Window, bool ToThread);
    // Window side, to the one connection that Connection names (see TConnectionToken).
    TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage, TConnectionToken Connection,
                          HWND Window, bool ToThread);
    // Window side: takes over the block of a window message just received.
    TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage, const TMessage& Message,
                          HWND Window, bool ToThread);
    virtual ~TInterThreadMessenger();
    TInterThreadMessenger(const TInterThreadMessenger&) = delete;
    TInterThreadMessenger& operator=(const TInterThreadMessenger&) = delete;

    bool Send(int WParam, bool Flag, const void* Buffer, int Count);
    // Sends Text with its terminating zero byte.
    bool SendText(int WParam, bool Flag, const std::string& Text);
    // Worker side: registers a new token for the thread, for its next connection; windows that
    // hold the previous one reach nothing from now on.
    void Renew();
    // Worker side: takes the next message posted to the calling thread itself.
    bool Query(MSG& Message);
    bool Receive(const MSG& Message);
    bool Receive(const TMessage& Message);

    // The bytes of the last message as a text, up to its terminating zero byte.
    std::string DataText() const;

    std::uint32_t WindowMessage;
    std::uint32_t ThreadMessage;
    TThread* Thread;                  // not owned
    HWND Window;                      // not owned
    bool ToThread;
    // The sender's connection, read from a window message; set for a window-side messenger
    // made for one connection. Sends to the thread go to this connection when it is set.
    TConnectionToken Connection;
    bool Flag = false;
    std::int32_t Length = 0;
    std::unique_ptr<char[]> Data;     // Length bytes; null after construction

private:
    void SetData(const void* Buffer, int Count);
    bool ReadBlock(HGLOBAL Block, const std::shared_ptr<TGlobalBlock>& Carried, bool TakeThread);

    std::uint32_t registeredToken_ = 0;  // non-zero while this messenger registers its Thread
};

} // namespace lantern
