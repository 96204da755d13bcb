// The socket helper's cutting of lines and blocks, driven over a real connected socket pair.
//
// Input: a flags byte, a seed byte, then the bytes the peer sends. The peer sends them in
// pieces (sizes from the seed), one piece each time the dialogue idles, then closes its side.
// Flags: 0x01 start in block mode; 0x02 switch between lines and blocks after every unit of
// odd length; 0x0C pick the largest piece (1, 16, 256 or 4096 bytes); 0x30 pick the block
// terminator.
//
// Built with FUZZ_AT_THE_BOUND (the target socket_helper_bound), the peer sends the bytes, then
// a run of 'x' up to about the read buffer's bound (how near depends on the seed), then the
// bytes again, in pieces of up to 64 KiB, so that units straddle the bound. Each such run moves
// a megabyte, a hundred times the cost of a plain run, so it has a target of its own.
//
// Properties: every byte sent is delivered once, in order, as the raw text of some unit; a unit
// holds its terminator only at its end; a unit without one is the last or exactly the buffer's
// bound; a line is its raw text without the CR LF; and a decoded block sent with SendBlock's
// encoding reads back as the same block.
#include "FuzzCheck.h"

#include "net/SocketHelper.h"
#include "platform/WinSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using lantern::TSocketHelper;

namespace {

#ifdef FUZZ_AT_THE_BOUND
constexpr bool atTheBound = true;
#else
constexpr bool atTheBound = false;
#endif

const std::string standardTerminator = "\r\n.\r\n";
const std::string terminators[] = {standardTerminator, "\n.\n", ".", ""};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The peer's side: what to send, and in which pieces.
class Peer {
public:
    Peer(int fd, std::string bytes, std::uint32_t seed, std::size_t largestPiece)
        : fd_(fd), bytes_(std::move(bytes)), state_(seed * 2654435761u + 1), largest_(largestPiece)
    {
    }

    // Sends the next piece once the helper has read all before it, or closes the sending side
    // once everything has gone. (The dialogue also idles after a block that decodes to nothing,
    // with bytes still to read.)
    void SendMore(int helperEnd)
    {
        pollfd unread{helperEnd, POLLIN, 0};
        if (poll(&unread, 1, 0) != 0)
            return;
        if (sent_ >= bytes_.size()) {
            if (!shut_)
                shutdown(fd_, SHUT_WR);
            shut_ = true;
            return;
        }
        std::size_t piece = std::min(bytes_.size() - sent_, 1 + NextRandom() % largest_);
        while (piece > 0) {
            ssize_t written = write(fd_, bytes_.data() + sent_, piece);
            if (written < 0 && errno == EINTR)
                continue;
            FUZZ_CHECK(written > 0);
            sent_ += static_cast<std::size_t>(written);
            piece -= static_cast<std::size_t>(written);
        }
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::uint32_t NextRandom()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    int fd_;
    std::string bytes_;
    std::size_t sent_ = 0;
    bool shut_ = false;
    std::uint32_t state_;
    std::size_t largest_;
};

class CuttingHelper : public TSocketHelper {
public:
    CuttingHelper(lantern::TCustomWinSocket* socket, bool switchModes)
        : TSocketHelper(socket), switchModes_(switchModes)
    {
    }

    // Every step of the dialogue ends in one of these two.
    void Received(const std::string& Text)
    {
        if (!blockDecoded_)
            Line(Text);
        blockDecoded_ = false;
    }
    void Idled() { blockDecoded_ = false; }

    // Every block taken passes here, also one that decodes to nothing (the dialogue then idles).
    void DecodeBlock(std::string& Out, const std::string& In) override
    {
        blockDecoded_ = true;
        Delivered(LastBlock, BlockTerminator);
        std::size_t end = BlockTerminator.empty() ? std::string::npos : LastBlock.find(BlockTerminator);
        FUZZ_CHECK(In == LastBlock.substr(0, end));
        TSocketHelper::DecodeBlock(Out, In);
        if (BlockTerminator == standardTerminator && !Out.empty()) {
            // What SendBlock would put on the wire for this block.
            std::string wire;
            EncodeBlock(wire, Out);
            wire += standardTerminator;
            FUZZ_CHECK(wire.find(standardTerminator) == wire.size() - standardTerminator.size());
            std::string again;
            TSocketHelper::DecodeBlock(again, wire.substr(0, wire.size() - standardTerminator.size()));
            FUZZ_CHECK(again == Out);
        }
    }

    std::string received;

private:
    void Line(const std::string& Text)
    {
        Delivered(RawText, "\r\n");
        bool terminated = RawText.size() >= 2 && RawText.compare(RawText.size() - 2, 2, "\r\n") == 0;
        FUZZ_CHECK(Text == (terminated ? RawText.substr(0, RawText.size() - 2) : RawText));
    }

    void Delivered(const std::string& raw, std::string_view terminator)
    {
        FUZZ_CHECK(!raw.empty());
        FUZZ_CHECK(!endedUnterminated_);
        std::size_t found = terminator.empty() ? std::string::npos : raw.find(terminator);
        if (found == std::string::npos)
            endedUnterminated_ = raw.size() != ReadBufferLimit;
        else
            FUZZ_CHECK(found + terminator.size() == raw.size());
        received += raw;
        if (switchModes_ && raw.size() % 2 == 1)
            ReceiveMode = ReceiveMode == 1 ? 2 : 1;
    }

    bool switchModes_;
    bool endedUnterminated_ = false;
    bool blockDecoded_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::size_t largestPiece = std::size_t{1} << (4 * ((flags >> 2) & 3)); // 1, 16, 256, 4096
    if (atTheBound) {
        const std::size_t bound = TSocketHelper::ReadBufferLimit;
        std::size_t room = bound - std::min(bytes.size(), bound);
        std::size_t run = room - std::min<std::size_t>(data[1], room);
        bytes = bytes + std::string(run, 'x') + bytes;
        largestPiece = 64 * 1024;
    }

    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    Descriptor peerEnd(pair[1]);
    lantern::TServerClientWinSocket socket(pair[0], nullptr);
    Peer peer(peerEnd.Get(), std::move(bytes), data[1], largestPiece);

    CuttingHelper helper(&socket, flags & 0x02);
    helper.IdleWait = 0;
    helper.ReceiveMode = (flags & 0x01) ? 2 : 1;
    helper.BlockTerminator = terminators[(flags >> 4) & 3];
    std::size_t idles = 0;
    bool disconnected = false;
    helper.OnConnect = [](TSocketHelper*, bool& Accept) { Accept = true; };
    helper.OnDisconnect = [&](TSocketHelper*, bool& Accepted) { disconnected = Accepted; };
    helper.OnIdle = [&](TSocketHelper*) {
        helper.Idled();
        // An idle step sends a piece or follows a block that decoded to nothing, which took at
        // least a byte: far more idles than bytes means the dialogue is stuck.
        FUZZ_CHECK(++idles < peer.Bytes().size() + 1000);
        peer.SendMore(pair[0]);
    };
    helper.OnReceived = [&](TSocketHelper*, std::string& Text) { helper.Received(Text); };
    peer.SendMore(pair[0]);
    helper.Execute();

    FUZZ_CHECK(disconnected);
    FUZZ_CHECK(helper.received == peer.Bytes());
    return 0;
}
