// The payloads of the connection messages: what one side encodes the other decodes unchanged,
// and a payload that is short, garbled or written the old way reads as "not known".
#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "app/TransferProgress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lantern {
namespace {

// Each payload kind is encoded by one side and decoded by the other, and every field is compared
// with the one that was sent.
TEST(ConnectionPayloads, EachKindGoesThroughEncodeAndDecodeUnchanged)
{
    // An IPv6 loopback address, colons and all, must come back whole next to the host name and
    // port.
    const TConnectPayload peer{"::1", "localhost", 50123};
    const TConnectPayload peerBack = TConnectPayload::Decode(peer.Encode());
    EXPECT_EQ(peerBack.Address, peer.Address);
    EXPECT_EQ(peerBack.Host, peer.Host);
    EXPECT_EQ(peerBack.Port, peer.Port);

    // The file name holds CR LF, the same pair that separates fields in the report text decoded in
    // the last test, and it must still come back unchanged.
    const TReceiveRequest receive{4096, "odd\r\nname.bin"};
    const TReceiveRequest receiveBack = TReceiveRequest::Decode(receive.Encode());
    EXPECT_EQ(receiveBack.Count, receive.Count);
    EXPECT_EQ(receiveBack.FileName, receive.FileName);

    // The report is checked twice: once with a known total of 4000 and once with no total at all.
    for (const std::optional<std::int64_t> total : {std::optional<std::int64_t>(4000), std::optional<std::int64_t>()}) {
        const TRequestReport report{REQUEST_RECEIVE_FILE, 1000, total, "reset", "odd\r\nname"};
        const TRequestReport back = TRequestReport::Decode(report.Encode());
        EXPECT_EQ(back.Word, report.Word);
        EXPECT_EQ(back.Sent, report.Sent);
        EXPECT_EQ(back.Total, report.Total);
        EXPECT_EQ(back.Reason, report.Reason);
        EXPECT_EQ(back.FileName, report.FileName);
        // An absent total must not be written as -1 on the wire.
        EXPECT_EQ(report.Encode().find("-1"), std::string::npos) << "no sentinel on the wire";
    }

    // Here the total is -1 in the struct itself; it comes back as -1, yet the encoded text must
    // still not contain "-1".
    const TTransferProgress progress{REQUEST_SEND_FILE, 10, -1, 5, "a.bin"};
    const std::optional<TTransferProgress> progressBack = TTransferProgress::Decode(progress.Encode());
    ASSERT_TRUE(progressBack);
    EXPECT_EQ(progressBack->Total, -1);
    EXPECT_EQ(progressBack->FileName, "a.bin");
    EXPECT_EQ(progress.Encode().find("-1"), std::string::npos);

    EXPECT_EQ(DecodeCount(EncodeCount(123456)), 123456u);

    // Lines keep their order, their line ends and every byte, a colon or a zero included.
    const std::vector<std::pair<std::string, unsigned>> lines = {
        {"USER a", 2}, {"", 2}, {std::string("x\0:12:y", 7), 1}, {"cut", 0}};
    // The third line is seven bytes, with a zero byte inside it, so it cannot be built from a
    // plain C string.
    TLineBatch batch;
    for (const auto& [text, end] : lines)
        batch.Append(text, end);
    EXPECT_EQ(batch.Count(), lines.size());
    // Take hands back the encoded text and leaves the batch empty, so it can be filled again.
    const std::string encoded = batch.Take();
    EXPECT_TRUE(batch.Empty());
    const auto decoded = TLineBatch::Decode(encoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ((*decoded)[i].Text, lines[i].first) << i;
        EXPECT_EQ((*decoded)[i].LineEnd, lines[i].second) << i;
    }
}

TEST(ConnectionPayloads, HoldsAndReleasesKeepEveryByteOfAnEdit)
{
    // A hold request is encoded and decoded in one expression; only its side and flag are checked.
    const std::optional<THoldRequest> hold = THoldRequest::Decode(THoldRequest{THoldSide::Server, true}.Encode());
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->Side, THoldSide::Server);
    EXPECT_TRUE(hold->On);

    // The edit text is ten bytes with CR, a zero byte and LF inside it, and it must come back byte
    // for byte.
    const TReleaseRequest edit{THoldSide::Client, 42, TReleaseRequest::TAction::Edit, std::string("USER b\r\0x\n", 10)};
    const std::optional<TReleaseRequest> editBack = TReleaseRequest::Decode(edit.Encode());
    ASSERT_TRUE(editBack);
    EXPECT_EQ(editBack->Side, THoldSide::Client);
    EXPECT_EQ(editBack->Id, 42u);
    EXPECT_EQ(editBack->Action, TReleaseRequest::TAction::Edit);
    EXPECT_EQ(editBack->Text, edit.Text);

    TLineBatch lines;
    lines.Append("+OK", 2);
    // A held notice carries a whole encoded line batch as its payload, so the two strings are
    // compared directly.
    const THeldNotice held{THoldSide::Server, 7, lines.Take()};
    const std::optional<THeldNotice> heldBack = THeldNotice::Decode(held.Encode());
    ASSERT_TRUE(heldBack);
    EXPECT_EQ(heldBack->FirstId, 7u);
    EXPECT_EQ(heldBack->Batch, held.Batch);

    // Each of these texts, from empty to a lone letter, must decode to nothing rather than to a
    // partly filled request.
    for (const char* garbled : {"", "X\n1", "C\n2", "C"})
        EXPECT_FALSE(THoldRequest::Decode(garbled)) << garbled;
    // A negative id, an id that is not a number, and unknown letters each make the whole release
    // request fail.
    for (const char* garbled : {"", "C\n1\nQ\n", "U\n-1\nR\n", "U\nx\nD\n", "Z\n1\nR\n"})
        EXPECT_FALSE(TReleaseRequest::Decode(garbled)) << garbled;
    for (const char* garbled : {"U\n1\n2", "U\n\n", "Q\n1\n"})
        EXPECT_FALSE(THeldNotice::Decode(garbled)) << garbled;
}

TEST(ConnectionPayloads, ShortOrGarbledPayloadsReadAsNotKnown)
{
    const struct {
        std::string text;
        std::optional<std::size_t> count;
    } counts[] = {{"", std::nullopt}, {"12x", std::nullopt}, {"-3", std::nullopt}, {"0", 0}, {"7", 7}};
    for (const auto& c : counts)
        EXPECT_EQ(DecodeCount(c.text), c.count) << c.text;

    // A payload that holds only an address leaves the host empty and the port 0.
    const TConnectPayload peer = TConnectPayload::Decode("10.0.0.1");
    EXPECT_EQ(peer.Address, "10.0.0.1");
    EXPECT_EQ(peer.Host, "");
    EXPECT_EQ(peer.Port, 0);
    // 99999 is above 65535, the largest TCP port, so the port reads as 0.
    EXPECT_EQ(TConnectPayload::Decode("a\r\nb\r\n99999").Port, 0) << "no such port";

    // A total written as -1 is the old encoding, and it reads back as no total.
    EXPECT_EQ(TRequestReport::Decode("12288\r\n0\r\n-1\r\nwhy\r\nname").Total, std::nullopt) << "the old way";
    EXPECT_EQ(TRequestReport::Decode("12288").Reason, "");
    EXPECT_EQ(TReceiveRequest::Decode("many\r\nx").Count, 0);
    // Unlike the reports, a progress payload with a count that is not a number is refused as a
    // whole.
    EXPECT_FALSE(TTransferProgress::Decode("12288\r\n1\r\nlots\r\n5\r\nx"));

    for (const char* garbled : {"2", "25:abc", "2x:abc", "3:abc", "2-1:", "2:", "23:abc2"})
        EXPECT_FALSE(TLineBatch::Decode(garbled)) << garbled;
    // Empty text decodes to an empty batch, while every garbled text above gives nothing.
    EXPECT_TRUE(TLineBatch::Decode("")) << "no lines at all is still a batch";
}

} // namespace
} // namespace lantern
