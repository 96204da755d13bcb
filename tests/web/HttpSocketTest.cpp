// THttpSocket against a scripted loopback server (what good servers never send) and against a
// private nginx (what they do send).
#include "web/HttpSocket.h"

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "web/PrivateNginx.h"
#include "web/ScriptedServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace lantern {
namespace {

using test::Peer;
using test::ScriptedServer;

// Every event as it fired, with what the handler could see then.
struct Journal {
    // Event names in firing order; tests clear it between transfers and compare whole sequences.
    std::vector<std::string> events;
    // Installs all four session handlers; a test that replaces one later must push the same name
    // itself to keep the journal comparable.
    void Attach(THttpSocket& http)
    {
        http.OnBeginSession = [this](THttpSocket*) { events.push_back("begin"); };
        http.OnReadHeader = [this](THttpSocket*) { events.push_back("header"); };
        http.OnEndSession = [this](THttpSocket*) { events.push_back("end"); };
        http.OnAbortSession = [this](THttpSocket*) { events.push_back("abort"); };
    }
};

using Events = std::vector<std::string>;

// One socket reused across the transfers of a test, its journal attached before the test body
// runs, and a body stream that tests clear between Gets.
class HttpSocketTest : public ::testing::Test {
protected:
    void SetUp() override { journal.Attach(http); }

    THttpSocket http;
    Journal journal;
    TStringStream body;
};

// ---- refused at once: nothing is sent ------------------------------------------------------

TEST_F(HttpSocketTest, MalformedUrlsAreRefusedBeforeAnyConnection)
{
    // A listener nobody serves: a refused URL that slipped through would leave a connection
    // waiting in its backlog, which the final Accept check finds.
    test::RawListener listener;
    const std::string hostPort = "127.0.0.1:" + std::to_string(listener.Port());
    // Each entry fails on syntax alone: the scheme must be lowercase http, the path may hold no
    // control byte (CR, LF, tab, NUL, DEL), the port must be a decimal from 1 to 65535, and a host
    // must be present and well formed.
    const std::vector<std::string> refused = {
        "",
        "127.0.0.1/",                                     // no scheme
        "HTTP://" + hostPort + "/",                       // capital scheme
        "Http://" + hostPort + "/",
        "ftp://" + hostPort + "/",                        // another scheme
        "xhttp://" + hostPort + "/",
        "http://" + hostPort + "/a\r\nX-Injected: 1",     // line break in the path
        "http://" + hostPort + "/a\nb",
        "http://" + hostPort + "/a\tb",
        "http://" + hostPort + std::string("/a\0b", 4),
        "http://" + hostPort + "/a\x7f",
        "http://127.0.0.1:/",                             // empty, bad or out-of-range ports
        "http://127.0.0.1:http/",
        "http://127.0.0.1:0/",
        "http://127.0.0.1:65536/",
        "http://:" + std::to_string(listener.Port()) + "/", // no host name
        "http://[::1/",
    };
    for (const std::string& url : refused) {
        journal.events.clear();
        int requester = 0;
        // A syntax refusal makes Get return false, fire only abort, report eeGeneral with no
        // system error and drop the requester it was given.
        EXPECT_FALSE(http.Get(url, &requester, &body)) << url;
        EXPECT_EQ(journal.events, Events{"abort"}) << url;
        EXPECT_EQ(http.ErrorEvent, eeGeneral) << url;
        EXPECT_EQ(http.ErrorCode, 0) << url;
        EXPECT_EQ(http.Requester, nullptr) << url;
    }
    EXPECT_EQ(listener.Accept(0), -1) << "a refused Get must not connect";
}

TEST_F(HttpSocketTest, ControlBytesInExtraLinesAreRefusedButTrailingLineEndsAreTrimmed)
{
    test::RawListener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    http.DataTimeout = 100; // should a line get through, nobody answers it
    // Each line holds a CR, LF or other control byte inside it, tab included; only trailing line
    // ends are trimmed, so all four are refused before any connection.
    for (const std::string& line : {std::string("X-A: 1\r\nX-B: 2"), std::string("X-A: 1\nGET /evil"),
                                    std::string("X-A: \x01" "b"), std::string("X-A:\tb")}) {
        http.Request.Clear();
        http.Request.Add(line);
        journal.events.clear();
        EXPECT_FALSE(http.Get(url, nullptr, nullptr));
        EXPECT_EQ(journal.events, Events{"abort"});
    }
    EXPECT_EQ(listener.Accept(0), -1);
}

TEST_F(HttpSocketTest, HeadSendsNothing)
{
    // Head returns false at once and fires no event, not even the abort a refused Get fires.
    EXPECT_FALSE(http.Head("http://127.0.0.1:1/", nullptr));
    EXPECT_TRUE(journal.events.empty());
}

// ---- the request on the wire --------------------------------------------------------------

TEST_F(HttpSocketTest, RequestLinesAreExactlyTheGivenOnes)
{
    struct Case {
        std::string path;
        std::vector<std::string> extra;
        std::string expected; // after the Host line
    };
    // Five cases against one server that answers every connection with an empty 204; expected
    // holds what must follow the Host line.
    const std::vector<Case> cases = {
        {"", {}, "\r\n"},
        {"/a/b.cgi?x=1&y=%20", {}, "\r\n"},
        {"/", {"User-Agent: lantern"}, "User-Agent: lantern\r\n\r\n"},
        // Trailing CR LF and blanks of a line go; the request ends with exactly one empty line.
        {"/", {"X-A: 1\r\n", "X-B: 2  \r\n\r\n"}, "X-A: 1\r\nX-B: 2\r\n\r\n"},
        // An empty line in the middle would end the header early: skipped.
        {"/", {"X-A: 1", "", "X-B: 2"}, "X-A: 1\r\nX-B: 2\r\n\r\n"},
    };
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 204 No Content\r\n\r\n"), static_cast<int>(cases.size()));
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    for (const Case& c : cases) {
        http.Request.Clear();
        for (const auto& line : c.extra)
            http.Request.Add(line);
        ASSERT_TRUE(http.Get("http://" + host + c.path, nullptr, &body));
        // RequestText is the request as sent; an empty path goes out as "/".
        const std::string path = c.path.empty() ? "/" : c.path;
        EXPECT_EQ(http.RequestText, "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n" + c.expected);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), cases.size());
    // The bytes the server saw for the fourth case, with the method taken from http.Method, show
    // the trimming happened before sending, not only in RequestText.
    EXPECT_EQ(requests[3], http.Method + " / HTTP/1.0\r\nHost: " + host + "\r\nX-A: 1\r\nX-B: 2\r\n\r\n");
}

TEST_F(HttpSocketTest, TextBeforeTheSchemeIsIgnoredAndTheUrlIsSplit)
{
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\n\r\n"));
    // Anything before the scheme is skipped when splitting, yet RequestURL keeps the string
    // exactly as given.
    ASSERT_TRUE(http.Get("see: " + server.Url("/p?q=1"), nullptr, nullptr));
    EXPECT_EQ(http.Scheme, "http");
    EXPECT_EQ(http.Host, "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(http.Path, "/p?q=1");
    EXPECT_EQ(http.RequestURL, "see: " + server.Url("/p?q=1"));
}

TEST_F(HttpSocketTest, DottedQuadsAreAddressesNeverNames)
{
    // Decimal groups with leading zeros still name 127.0.0.1.
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(http.Get("http://127.000.0.001:" + std::to_string(server.Port()) + "/", nullptr, &body));
    EXPECT_EQ(body.DataString(), "ok");

    // A group above 255 is no address: the connection fails in the general phase, no lookup.
    for (const std::string host : {"256.0.0.1", "127.0.0.999", "99999999999999999999.1.1.1"}) {
        journal.events.clear();
        // Get returns true because the URL passes its syntax checks; the failure comes when the
        // address is built, reported as eeGeneral with EINVAL through an abort event.
        EXPECT_TRUE(http.Get("http://" + host + ":" + std::to_string(server.Port()) + "/", nullptr, nullptr)) << host;
        EXPECT_EQ(journal.events, Events{"abort"}) << host;
        EXPECT_EQ(http.ErrorEvent, eeGeneral);
        EXPECT_EQ(http.ErrorCode, EINVAL);
    }
}

TEST_F(HttpSocketTest, AnIpv6LiteralWithAPortIsReached)
{
    // A raw IPv6 listener on the loopback address with a port chosen by the kernel, read back
    // through getsockname.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin6_port);
    std::thread server([fd] {
        Peer client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        std::string request;
        // Collects the request byte by byte until its blank line arrives or a receive returns
        // nothing, then answers with a three-byte body.
        while (request.find("\r\n\r\n") == std::string::npos && !(request += client.Receive(1, 5000)).empty()) {
        }
        client.Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nsix");
    });
    // The bracketed literal is split from its port and reached over IPv6; the full begin, header,
    // end sequence shows a normal transfer.
    EXPECT_TRUE(http.Get("http://[::1]:" + std::to_string(port) + "/", nullptr, &body));
    server.join();
    ::close(fd);
    EXPECT_EQ(body.DataString(), "six");
    EXPECT_EQ(journal.events, (Events{"begin", "header", "end"}));
}

// ---- responses ----------------------------------------------------------------------------

TEST_F(HttpSocketTest, StatusLineTable)
{
    struct Case {
        std::string statusLine;
        std::string version;
        int status;
        std::string reason;
    };
    // Version is the first token, status the second read as a number (0 when it is not one),
    // reason everything after it; fewer than three tokens give version "unknown", status 999 and
    // reason "internal error".
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK", "HTTP/1.0", 200, "OK"},
        {"HTTP/1.1 404 Not Found", "HTTP/1.1", 404, "Not Found"},      // the whole reason phrase
        {"http/1.0 301 Moved Permanently", "http/1.0", 301, "Moved Permanently"},
        {"HTTP/1.0 abc OK", "HTTP/1.0", 0, "OK"},                       // code not a number
        {"HTTP/1.0", "unknown", 999, "internal error"},                 // one token
        {"HTTP/1.0 200", "unknown", 999, "internal error"},             // two tokens
        {"", "unknown", 999, "internal error"},
    };
    std::vector<std::string> responses;
    for (const Case& c : cases)
        responses.push_back(c.statusLine + "\r\nServer: a b c\r\nContent-Length: 4\r\n\r\nbody");
    int served = 0;
    // served advances once per connection, so the nth Get receives the nth response.
    ScriptedServer server([&](Peer& client, const std::string&) { client.Send(responses[served++]); },
                          static_cast<int>(cases.size()));
    for (const Case& c : cases) {
        body.Clear();
        ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
        EXPECT_EQ(http.Version, c.version) << c.statusLine;
        EXPECT_EQ(http.Status, c.status) << c.statusLine;
        EXPECT_EQ(http.Reason, c.reason) << c.statusLine;
        EXPECT_EQ(body.DataString(), "body") << "the transfer goes on after a bad status line";
    }
}

TEST_F(HttpSocketTest, HeaderSplitOverManyReadsLosesAndRepeatsNoByte)
{
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\ncontent-length:   26\r\n\r\n";
    const std::string payload = "abcdefghijklmnopqrstuvwxyz";
    // Read sizes from one byte, which splits every CR LF, up to the full allocated buffer; in each
    // the header must come out whole exactly once and the body intact.
    for (const int step : {1, 2, 3, 7, 4906, THttpSocket::AllocatedBufferSize}) {
        ScriptedServer server(ScriptedServer::Reply(header + payload));
        THttpSocket split;
        split.BufferSize = step; // one read takes at most this many bytes
        int headers = 0;
        std::string bodyAtHeader;
        // Fires when the header is complete; neither the stream nor Received has seen a body byte
        // yet, even when the same read carried both.
        split.OnReadHeader = [&](THttpSocket* sender) {
            ++headers;
            bodyAtHeader = body.DataString();
            EXPECT_EQ(sender->Received, 0);
        };
        body.Clear();
        ASSERT_TRUE(split.Get(server.Url(), nullptr, &body));
        EXPECT_EQ(headers, 1) << step;
        EXPECT_EQ(bodyAtHeader, "") << "no body byte before the header event";
        // Header keeps the raw text with its blank line; the lowercase, space-padded
        // content-length field is still read as 26.
        EXPECT_EQ(split.Header, header) << step;
        EXPECT_EQ(split.ContentLength, 26);
        EXPECT_EQ(split.Received, 26);
        EXPECT_EQ(body.DataString(), payload) << step;
    }
}

TEST_F(HttpSocketTest, BareLineFeedsAndStrayCarriageReturnsEndTheHeader)
{
    // Two bare LFs, CR LF then LF, and LF then CR CR LF each count as the empty line ending the
    // header, and Header keeps the ending verbatim.
    for (const std::string& ending : {std::string("\n\n"), std::string("\r\n\n"), std::string("\n\r\r\n")}) {
        const std::string header = "HTTP/1.0 200 OK\nContent-Length: 5" + ending;
        ScriptedServer server(ScriptedServer::Reply(header + "hello"));
        body.Clear();
        ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
        EXPECT_EQ(http.Header, header);
        EXPECT_EQ(http.Status, 200);
        EXPECT_EQ(body.DataString(), "hello");
    }
}

TEST_F(HttpSocketTest, BodyWithoutLengthRunsUntilTheServerCloses)
{
    // 100000 bytes with a marker letter every 997 bytes, so a lost, shifted or repeated chunk
    // changes the compared text.
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char>('a' + i % 26);
    // No Content-Length and an explicit zero behave alike: ContentLength stays 0 and the body is
    // read until the server closes.
    for (const std::string& length : {std::string(), std::string("Content-Length: 0\r\n")}) {
        ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\n" + length + "\r\n" + big));
        body.Clear();
        journal.events.clear();
        ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
        EXPECT_EQ(journal.events, (Events{"begin", "header", "end"}));
        EXPECT_EQ(http.ContentLength, 0);
        EXPECT_EQ(http.Received, static_cast<int64_t>(big.size()));
        EXPECT_EQ(body.DataString(), big);
    }
}

TEST_F(HttpSocketTest, BytesBeyondTheContentLengthAreDropped)
{
    ScriptedServer server([](Peer& client, const std::string&) {
        client.Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789EXTRA-BYTES");
        client.SeesClose(10000); // the client ends by itself once it has ten bytes
    });
    // Only the promised ten bytes reach the stream and Received, and the session ends normally
    // without waiting for the server to close.
    ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "header", "end"}));
    EXPECT_EQ(body.DataString(), "0123456789");
    EXPECT_EQ(http.Received, 10);
}

TEST_F(HttpSocketTest, BodyCutShortOfItsLengthIsAFailure)
{
    // Closed in mid-body, and gone silent in mid-body.
    for (const bool silent : {false, true}) {
        // In one run the server closes after forty of a hundred promised bytes; in the other it
        // stays connected and silent, so the 300 ms data timeout ends the wait.
        ScriptedServer server([silent](Peer& client, const std::string&) {
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly forty bytes of the hundred promised");
            if (silent)
                client.SeesClose(10000);
        });
        http.DataTimeout = 300;
        body.Clear();
        journal.events.clear();
        // Get still returns true: a short body is reported through abort with eeReceive and
        // EPROTO, and the forty bytes already received stay in the stream.
        EXPECT_TRUE(http.Get(server.Url(), nullptr, &body));
        EXPECT_EQ(journal.events, (Events{"begin", "header", "abort"})) << silent;
        EXPECT_EQ(http.ErrorEvent, eeReceive);
        EXPECT_EQ(http.ErrorCode, EPROTO);
        EXPECT_EQ(http.Received, 40);
        EXPECT_EQ(body.DataString(), "only forty bytes of the hundred promised");
    }
}

TEST_F(HttpSocketTest, HeaderThatNeverEndsIsCutOffAtItsLimit)
{
    // One status line, then 1000-byte header fields with no end.
    ScriptedServer server([](Peer& client, const std::string&) {
        client.Send("HTTP/1.0 200 OK\r\n");
        const std::string field = "X-Filler: " + std::string(1000, 'f') + "\r\n";
        // Until the client gives up (the send fails) or far past the limit.
        for (std::size_t sent = 0; sent < 8 * THttpSocket::HeaderLimit && client.Fd() >= 0; sent += field.size()) {
            pollfd out{client.Fd(), POLLOUT, 0};
            if (::poll(&out, 1, 10000) <= 0 || ::send(client.Fd(), field.data(), field.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
    });
    // The header phase gives up with EMSGSIZE before any header event; HeaderBuffer may pass
    // HeaderLimit by at most one allocated buffer, and no byte reaches the body.
    EXPECT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "abort"}));
    EXPECT_EQ(http.ErrorEvent, eeReceive);
    EXPECT_EQ(http.ErrorCode, EMSGSIZE);
    EXPECT_LE(http.HeaderBuffer.size(), THttpSocket::HeaderLimit + THttpSocket::AllocatedBufferSize);
    EXPECT_EQ(body.GetSize(), 0);
}

TEST_F(HttpSocketTest, HeaderWithoutBlankLineEndsAtCloseWithoutHeaderEvent)
{
    // Without a blank line the whole reply is header text; the server's close ends the session
    // normally with no header event and no body, leaving HeaderState at 0.
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nabc"));
    EXPECT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "end"}));
    EXPECT_EQ(body.GetSize(), 0);
    EXPECT_EQ(http.HeaderState, 0);
}

TEST_F(HttpSocketTest, SilenceEndsTheTransferAfterTheDataTimeOut)
{
    // The server accepts and sends nothing; after 200 ms of silence the session ends through end,
    // not abort, and the requester is dropped.
    ScriptedServer server([](Peer& client, const std::string&) { client.SeesClose(20000); });
    http.DataTimeout = 200;
    EXPECT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "end"}));
    EXPECT_EQ(http.Requester, nullptr);
}

TEST_F(HttpSocketTest, ResponseOfOneTokenStatusLineStillDeliversTheBody)
{
    // A single-token status line gives status 999, yet the body after the blank line is still
    // delivered.
    ScriptedServer server(ScriptedServer::Reply("garbage\r\n\r\npayload"));
    ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(http.Status, 999);
    EXPECT_EQ(body.DataString(), "payload");
}

// ---- events and the state between transfers ----------------------------------------------

TEST_F(HttpSocketTest, StreamAttachedInTheHeaderEventGetsTheWholeBody)
{
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\n\r\nfirst byte onwards"));
    TStringStream late;
    // Get is given no stream; one attached inside the header event receives the body from its
    // first byte and stays attached after Get returns.
    http.OnReadHeader = [&](THttpSocket* sender) { sender->AttachStream(&late); };
    ASSERT_TRUE(http.Get(server.Url(), nullptr, nullptr));
    EXPECT_EQ(late.DataString(), "first byte onwards");
    EXPECT_EQ(http.Stream, &late) << "Get detaches only a stream it was given";
}

TEST_F(HttpSocketTest, CloseInTheHeaderEventRefusesTheBody)
{
    ScriptedServer server([](Peer& client, const std::string&) {
        client.Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        client.SeesClose(10000);
    });
    // Closing the socket inside the header event ends the session normally before any body byte is
    // read, although the server promised a million.
    http.OnReadHeader = [&](THttpSocket* sender) { sender->Close(); };
    journal.events.clear();
    http.OnEndSession = [this](THttpSocket*) { journal.events.push_back("end"); };
    ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "end"}));
    EXPECT_EQ(body.GetSize(), 0);
}

TEST_F(HttpSocketTest, NestedGetIsRefusedWithOrWithoutRequester)
{
    // Two connections, one for each outer Get: with a requester and without.
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone"), 2);
    for (void* requester : {static_cast<void*>(&server), static_cast<void*>(nullptr)}) {
        std::vector<bool> nested;
        // Both nested Gets during a transfer are refused and each fires abort, while the outer
        // transfer goes on to end with its whole body.
        http.OnReadHeader = [&](THttpSocket* sender) {
            nested.push_back(sender->Get(server.Url(), nullptr, nullptr));
            nested.push_back(sender->Get(server.Url(), nullptr, nullptr));
        };
        journal.events.clear();
        http.OnAbortSession = [this](THttpSocket*) { journal.events.push_back("abort"); };
        body.Clear();
        ASSERT_TRUE(http.Get(server.Url(), requester, &body));
        EXPECT_EQ(nested, (std::vector<bool>{false, false}));
        EXPECT_EQ(journal.events, (Events{"begin", "abort", "abort", "end"}));
        EXPECT_EQ(body.DataString(), "done") << "the transfer under way goes on";
    }
}

// A stream that fails on its first write, as a full disk does.
class FailingStream : public TStringStream {
public:
    // Throws on every write, so the first body bytes handed to it abort the transfer.
    int64_t Write(const void*, int64_t) override { throw EStreamError("disk full"); }
};

TEST_F(HttpSocketTest, TransferEndedByAnExceptionClosesItsConnection)
{
    bool closedByClient = false;
    ScriptedServer server(
        [&, first = true](Peer& client, const std::string&) mutable {
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nabcd");
            if (first)
                closedByClient = client.SeesClose(10000);
            else
                client.Send("efgh");
            first = false;
        },
        2);
    FailingStream failing;
    // The stream doubles as requester; the exception thrown while writing ends the session with
    // abort and eeReceive, and Get detaches stream and requester and closes the socket.
    EXPECT_TRUE(http.Get(server.Url(), &failing, &failing));
    EXPECT_EQ(journal.events, (Events{"begin", "header", "abort"}));
    EXPECT_EQ(http.ErrorEvent, eeReceive);
    EXPECT_EQ(http.Stream, nullptr) << "the stream given to Get is detached";
    EXPECT_EQ(http.Requester, nullptr);
    EXPECT_FALSE(http.ClientSocket.Active());

    journal.events.clear();
    // A second Get on the same socket opens a connection of its own and completes normally.
    ASSERT_TRUE(http.Get(server.Url(), nullptr, &body));
    EXPECT_EQ(journal.events, (Events{"begin", "header", "end"}));
    EXPECT_EQ(body.DataString(), "abcdefgh");
    EXPECT_EQ(server.Requests().size(), 2u) << "the second Get made a connection of its own";
    EXPECT_TRUE(closedByClient);
}

TEST_F(HttpSocketTest, RefusedConnectionReportsTheGeneralPhaseAndTheSystemError)
{
    const int port = test::FreePort(); // nobody listens there any more
    int requester = 0;
    // Get returns true because the URL is well formed; the refused connect fires abort with
    // eeGeneral and a nonzero system error, and requester and stream are both cleared.
    EXPECT_TRUE(http.Get("http://127.0.0.1:" + std::to_string(port) + "/", &requester, &body));
    EXPECT_EQ(journal.events, Events{"abort"});
    EXPECT_EQ(http.ErrorEvent, eeGeneral);
    EXPECT_NE(http.ErrorCode, 0);
    EXPECT_EQ(http.Requester, nullptr);
    EXPECT_EQ(http.Stream, nullptr);
}

// ---- against nginx ------------------------------------------------------------------------

class HttpSocketNginxTest : public ::testing::Test {
protected:
    // Builds a per-process document root holding one small page and starts one nginx for the whole
    // suite; TearDownTestSuite stops it before removing the folder.
    static void SetUpTestSuite()
    {
        root_ = std::filesystem::temp_directory_path() / ("lantern-http-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        std::ofstream(root_ / "page.html") << "<html><body>a page with a length</body></html>\n";
        nginx_ = std::make_unique<test::PrivateNginx>(root_);
    }
    static void TearDownTestSuite()
    {
        nginx_.reset();
        std::filesystem::remove_all(root_);
    }

    // Reads the whole file at the size the file system reports, for byte-for-byte comparison.
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(std::filesystem::file_size(path), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    static inline std::filesystem::path root_;
    static inline std::unique_ptr<test::PrivateNginx> nginx_;
    THttpSocket http;
};

TEST_F(HttpSocketNginxTest, PageWithContentLength)
{
    TStringStream body;
    ASSERT_TRUE(http.Get(nginx_->Url("/page.html"), nullptr, &body));
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(http.Version, "HTTP/1.1");
    EXPECT_EQ(http.Reason, "OK");
    // nginx sends a Content-Length here, and it must equal the file size.
    EXPECT_EQ(http.ContentLength, static_cast<int64_t>(ReadFile(root_ / "page.html").size()));
    EXPECT_EQ(body.DataString(), ReadFile(root_ / "page.html"));
    EXPECT_NE(http.Header.find("Content-Type: text/html"), std::string::npos);
}

TEST_F(HttpSocketNginxTest, LargeFileStreamedIntoAFile)
{
    // Random bytes with every block numbered, so that a lost or repeated piece shows.
    {
        std::ofstream large(root_ / "large.bin", std::ios::binary);
        std::mt19937 random(7);
        std::string block(4903, '\0'); // a size no read or write lines up with
        for (auto& c : block)
            c = static_cast<char>(random());
        // (32 << 20) / 4903 gives 6843 blocks, about 32 MiB; each block's first eight bytes become
        // a counter from 10000000, which stays eight digits for these counts.
        for (int i = 0; i < (32 << 20) / 4903; ++i) {
            block.replace(0, 8, std::to_string(10000000 + i));
            large.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const auto size = static_cast<int64_t>(std::filesystem::file_size(root_ / "large.bin"));
    const auto target = root_ / "copy.bin";
    {
        // The file stream is closed by leaving this scope before its contents are read back.
        TFileStream file(target.string(), fmCreate);
        ASSERT_TRUE(http.Get(nginx_->Url("/large.bin"), nullptr, &file));
    }
    EXPECT_EQ(http.ContentLength, size);
    EXPECT_EQ(http.Received, size);
    // Compared with == inside EXPECT_TRUE, so a mismatch prints no dump of the 32 MiB contents.
    EXPECT_TRUE(ReadFile(target) == ReadFile(root_ / "large.bin"));
    std::filesystem::remove(target);
}

TEST_F(HttpSocketNginxTest, NotFoundGivesItsStatusAndItsPage)
{
    TStringStream body;
    std::vector<std::string> events;
    // A 404 still ends through end, not abort: the status and its page are delivered like any
    // other response.
    http.OnEndSession = [&](THttpSocket*) { events.push_back("end"); };
    http.OnAbortSession = [&](THttpSocket*) { events.push_back("abort"); };
    ASSERT_TRUE(http.Get(nginx_->Url("/no/such/page.html"), nullptr, &body));
    EXPECT_EQ(http.Status, 404);
    EXPECT_EQ(http.Reason, "Not Found");
    EXPECT_EQ(events, std::vector<std::string>{"end"});
    EXPECT_NE(body.DataString().find("404"), std::string::npos);
}

TEST_F(HttpSocketNginxTest, OneComponentServesTransfersOneAfterAnother)
{
    // Twenty transfers alternate a 404 and a 200 on one socket, so state left by one response must
    // not leak into the next.
    for (int i = 0; i < 20; ++i) {
        TStringStream body;
        ASSERT_TRUE(http.Get(nginx_->Url(i % 2 ? "/page.html" : "/missing"), nullptr, &body));
        EXPECT_EQ(http.Status, i % 2 ? 200 : 404);
    }
}

} // namespace
} // namespace lantern
