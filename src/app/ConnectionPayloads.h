#pragma once
// The texts that travel with the connection messages (ConnectionMessages.h), each built and
// read by the one Encode/Decode pair of its kind, so that the threads, the windows and the
// terminal mode never split a payload by hand. Fields are lines (CR LF); a file name comes
// last and as it stands, since a name may hold any byte but a zero. A number that is not
// known travels as an empty field. The progress of a transfer is TTransferProgress
// (TransferProgress.h), built the same way. No Qt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

// The next field of Text, up to its line feed (a CR before it dropped); Text moves past it.
std::string_view NextPayloadField(std::string_view& Text);
// A whole field as a decimal number; nothing when it is empty or not a number.
std::optional<std::int64_t> PayloadNumber(std::string_view Field);

// KIND_CONNECT: the peer of a new connection.
struct TConnectPayload {
    std::string Address; // numeric
    std::string Host;    // empty without a name
    int Port = 0;

    std::string Encode() const;
    static TConnectPayload Decode(std::string_view Text);
};

// REQUEST_RECEIVE_FILE: how many bytes to take into which file.
struct TReceiveRequest {
    std::int64_t Count = 0;
    std::string FileName; // code page 932

    std::string Encode() const;
    static TReceiveRequest Decode(std::string_view Text);
};

// KIND_REPORT: a request that a connection thread did not carry out, or only in part.
struct TRequestReport {
    unsigned Word = 0;                 // the request's word (REQUEST_...)
    std::int64_t Sent = 0;             // the bytes moved
    std::optional<std::int64_t> Total; // the bytes in all, when known
    std::string Reason;                // code page 932
    std::string FileName;              // of a file request

    std::string Encode() const;
    static TRequestReport Decode(std::string_view Text);
    // Nothing of the request was carried out; Text is the request's own payload.
    static TRequestReport NotCarriedOut(unsigned Word, std::string_view Text, const std::string& Reason);
};

// REQUEST_LINES_TAKEN and KIND_DISCONNECT: a count (lines taken; requests the connection took).
std::string EncodeCount(std::size_t Count);
std::optional<std::size_t> DecodeCount(std::string_view Text);

// KIND_LINES: lines a connection thread read at one go, in their order. Each line is its
// line end's length on the wire (one digit, as LineEndLength), its byte count in decimal, a
// colon and its bytes, which may hold any byte (zero bytes included).
class TLineBatch;

// Relaying: whose lines a hold keeps back, by the mark its lines carry in the log.
enum class THoldSide : char {
    Client = 'C', // the client's lines, on their way to the server
    Server = 'U', // the server's lines, on their way to the client
};

// REQUEST_HOLD: hold one side's lines from now on, or let them go again (On false: every line
// held goes on, in its order).
struct THoldRequest {
    THoldSide Side = THoldSide::Client;
    bool On = false;

    std::string Encode() const;
    static std::optional<THoldRequest> Decode(std::string_view Text);
};

// REQUEST_RELEASE: what becomes of one held line, by its number (KIND_HELD).
struct TReleaseRequest {
    enum class TAction : char {
        Release = 'R', // goes on as it came
        Edit = 'E',    // Text goes on instead, with the line end the line came with
        Drop = 'D',    // never reaches the other side
    };
    THoldSide Side = THoldSide::Client;
    std::uint64_t Id = 0;
    TAction Action = TAction::Release;
    std::string Text; // an edit's line, without its line end; any byte

    std::string Encode() const;
    static std::optional<TReleaseRequest> Decode(std::string_view Text);
};

// KIND_HELD: lines of one side that a hold keeps back, numbered from FirstId on in their
// order (a TLineBatch of them), or, with no lines, that side's hold as it now is.
struct THeldNotice {
    THoldSide Side = THoldSide::Client;
    std::uint64_t FirstId = 0;
    std::string Batch; // TLineBatch, encoded

    std::string Encode() const;
    static std::optional<THeldNotice> Decode(std::string_view Text);
};

class TLineBatch {
public:
    struct TLine {
        std::string_view Text;
        unsigned LineEnd = 0;
    };

    void Append(std::string_view Text, unsigned LineEnd);
    std::size_t Count() const { return count_; }
    std::size_t Bytes() const { return text_.size(); }
    bool Empty() const { return count_ == 0; }
    // Hands the encoded batch over and starts an empty one.
    std::string Take();

    // The lines of an encoded batch, as views into Text; nothing when Text is not a whole
    // batch.
    static std::optional<std::vector<TLine>> Decode(std::string_view Text);

private:
    std::string text_;
    std::size_t count_ = 0;
};

} // namespace lantern
