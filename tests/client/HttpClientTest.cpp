/*
 * Exercises the HTTPS client against a local TLS server with one large body at /part/1 and a 404
 * elsewhere. Downloads hand the body to a sink piece by piece, Get holds it in memory up to a
 * limit, and HttpTransfers runs several requests at once. Reuse of connections is judged from the
 * remote ports the server noted. A listener that never answers stands in for a stalled peer, to
 * show that the pump callback keeps running during a wait.
 */
#include "client/HttpClient.h"
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane {
namespace {

// The downloaders' side of the client: bodies streamed, not held.
class HttpClientTest : public ::testing::Test
{
protected:
    HttpClientTest()
    {
        // The pattern repeats after 251 bytes, which does not divide the offsets used for ranges.
        // Offset 1000000 leaves a remainder of 16, so that range starts with 16 * 7 = 112 where
        // the body starts with 0, and a range served from the wrong place shows up.
        for (std::size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = static_cast<char>(i * 7 % 251);
    }

    // 3145745 bytes: more than the 1 MiB limit tested below, and not a round size, so the last
    // piece is likely a short one. Declared before the server, whose handler reads it.
    std::string m_content = std::string(3 * 1024 * 1024 + 17, '\0');
    test::TestHttpsServer m_server{[this](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/part/1")
            response.set_content(m_content, "application/octet-stream");
        else
            response.status = 404;
    }};
    HttpClient m_client{HttpOptions{m_server.CaFile().string()}};
};

TEST_F(HttpClientTest, DownloadStreamsTheBodyAndReportsProgress)
{
    std::string received;
    std::uint64_t lastReceived = 0;
    std::uint64_t lastTotal = 0;
    const auto response = m_client.Download(
        m_server.Url("/part/1"),
        [&](std::string_view chunk) {
            received.append(chunk);
            return true;
        },
        [&](std::uint64_t now, std::uint64_t total) {
            // Progress may repeat a value but must not go back.
            EXPECT_GE(now, lastReceived);
            lastReceived = now;
            lastTotal = total;
        });

    ASSERT_TRUE(response.Completed) << response.Error;
    EXPECT_EQ(response.Status, 200);
    // The sink took the bytes, so the response does not hold a second copy.
    EXPECT_TRUE(response.Body.empty());
    EXPECT_TRUE(received == m_content);
    EXPECT_EQ(lastReceived, m_content.size());
    EXPECT_EQ(lastTotal, m_content.size());
}

TEST_F(HttpClientTest, StatusIsTheCallersBusinessButAStoppedSinkIsAFailure)
{
    // Completed speaks of the transfer, not of the status: a 404 that arrived whole is complete.
    const auto missing = m_client.Download(m_server.Url("/part/2"), [](std::string_view) { return true; });
    EXPECT_TRUE(missing.Completed);
    EXPECT_EQ(missing.Status, 404);

    // Returning false from the sink ends the transfer, and that is reported as a failure with an
    // error text.
    const auto stopped = m_client.Download(m_server.Url("/part/1"), [](std::string_view) { return false; });
    EXPECT_FALSE(stopped.Completed);
    EXPECT_FALSE(stopped.Error.empty());

    HttpOptions small{m_server.CaFile().string()};
    // One MiB against a body of three. Get gives up and hands back no partial body, which a caller
    // could take for the whole.
    small.MaxBodyBytes = 1024 * 1024;
    const auto held = HttpClient(small).Get(m_server.Url("/part/1"));
    EXPECT_FALSE(held.Completed);
    EXPECT_TRUE(held.Body.empty());
}

TEST_F(HttpClientTest, OnlyHttpsIsSpoken)
{
    const std::string plain = "http://127.0.0.1:" + std::to_string(m_server.Port()) + "/part/1";
    const auto response = m_client.Get(plain);
    EXPECT_FALSE(response.Completed);
    // The address names the right port but the wrong scheme, so an empty list shows that no
    // request got through.
    EXPECT_TRUE(m_server.Requests().empty());
}

// A CA file that cannot be read is an error of its own, not a fall back to the system's store.
TEST_F(HttpClientTest, ACaFileThatCannotBeReadStopsBeforeConnecting)
{
    const std::string missing = m_server.CaFile().string() + ".missing";
    const auto response = HttpClient(HttpOptions{missing}).Get(m_server.Url("/part/1"));
    EXPECT_FALSE(response.Completed);
    EXPECT_NE(response.Error.find("cannot read the CA file " + missing), std::string::npos) << response.Error;
    EXPECT_TRUE(m_server.Requests().empty());
}

// Open connections from one client address differ in their remote port, so the number of distinct
// ports stands for the number of connections.
std::set<int> Connections(const test::TestHttpsServer& server)
{
    std::set<int> ports;
    for (const auto& request : server.Requests())
        ports.insert(request.RemotePort);
    return ports;
}

// One run's requests, through the client and its copies, travel over one TLS connection; a
// client of its own opens another.
TEST_F(HttpClientTest, ACopyOfTheClientReusesItsConnection)
{
    const HttpClient copy = m_client;
    EXPECT_EQ(m_client.Get(m_server.Url("/part/2")).Status, 404);
    EXPECT_EQ(copy.Post(m_server.Url("/part/2"), "cmd=x", "application/x-www-form-urlencoded").Status, 404);
    std::size_t received = 0;
    const auto counted = [&](std::string_view chunk) {
        received += chunk.size();
        return true;
    };
    EXPECT_TRUE(copy.Download(m_server.Url("/part/1"), counted).Completed);
    EXPECT_TRUE(m_client.Download(m_server.Url("/part/1"), counted).Completed);
    // Both downloads add to the same counter, one through the copy and one through the original: 2
    // * 3145745 bytes.
    EXPECT_EQ(received, 2 * m_content.size());
    EXPECT_EQ(Connections(m_server).size(), 1u);

    EXPECT_EQ(HttpClient(HttpOptions{m_server.CaFile().string()}).Get(m_server.Url("/part/2")).Status, 404);
    EXPECT_EQ(Connections(m_server).size(), 2u);
}

// Transfers at once each take a connection of their own, and the next ones reuse them. A range
// comes back as a 206 whose head says where it starts.
TEST_F(HttpClientTest, TransfersAtOnceReuseTheirConnections)
{
    constexpr std::size_t kAtOnce = 3;
    std::set<int> firstRound;
    for (int round = 0; round < 2; ++round) {
        // Made anew in each round from the same client. Connections can outlast a round just by
        // being kept with the client, which is what the last check relies on.
        HttpTransfers transfers(m_client);
        std::vector<std::string> bodies(kAtOnce);
        std::vector<ResponseHead> heads(kAtOnce);
        for (std::size_t i = 0; i < kAtOnce; ++i) {
            // The transfers start at 0, 1000000 and 2000000 and run to the end of the body, so
            // they overlap. The last one still has 1145745 bytes to fetch, which keeps them busy
            // side by side.
            ASSERT_TRUE(transfers.Start(
                i, {m_server.Url("/part/1"), i * 1000 * 1000, {}},
                [&heads, i](const ResponseHead& head) {
                    heads[i] = head;
                    return true;
                },
                [&bodies, i](std::string_view chunk) {
                    bodies[i].append(chunk);
                    return true;
                }));
        }
        std::vector<HttpTransfers::Ended> ended;
        // Wait may return nothing, or several ended transfers at once, so the loop gathers them
        // until none is running.
        while (transfers.Running() > 0) {
            for (auto& one : transfers.Wait(std::chrono::milliseconds(30)))
                ended.push_back(std::move(one));
        }
        ASSERT_EQ(ended.size(), kAtOnce);
        for (const auto& one : ended) {
            // Transfers can end in any order; the number given to Start leads back to the right
            // body and head.
            const std::size_t i = one.Transfer;
            ASSERT_TRUE(one.Response.Completed) << one.Response.Error;
            // Offset 0 asks for the whole body and gets a plain 200. The other two are answered as
            // ranges.
            EXPECT_EQ(one.Response.Status, i == 0 ? 200 : 206);
            EXPECT_TRUE(bodies[i] == m_content.substr(i * 1000 * 1000)) << i;
            if (i > 0) {
                ASSERT_TRUE(heads[i].ContentRange) << i;
                EXPECT_EQ(heads[i].ContentRange->First, i * 1000 * 1000);
                EXPECT_EQ(heads[i].ContentRange->Total, static_cast<std::int64_t>(m_content.size()));
            }
        }
        if (round == 0)
            firstRound = Connections(m_server);
    }
    // The exact number of connections is left open; the second round must then use the very same
    // ports, so it opened none.
    EXPECT_GT(firstRound.size(), 1u);
    EXPECT_EQ(Connections(m_server), firstRound);
}

// Accepts connections on loopback and never says a word: the handshake stalls.
class SilentServer
{
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at 0, so the system picks a free one and getsockname reads it back.
        // Nothing calls accept: the system completes the TCP connection from the queue, and the
        // client's TLS greeting stays unanswered.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_socket); }
    std::string Url() const
    {
        return "https://127.0.0.1:" + std::to_string(m_port) + "/zorvaneapi/zorvapi.php";
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(HttpClientTest, ThePumpRunsWhileNothingArrivesAndWhileDataFlows)
{
    int pumped = 0;
    HttpOptions options{m_server.CaFile().string()};
    // Sets how long the silent peer is waited for, which keeps the test short.
    options.StallTimeout = std::chrono::seconds(1);
    options.Pump = [&pumped] { ++pumped; };
    const HttpClient client(options);

    // A peer that never completes the handshake: the exchange fails after the stall limit, and
    // the window has been pumped all along, not frozen for the whole wait.
    SilentServer silent;
    const auto stalled = client.Post(silent.Url(), "cmd=x", "application/x-www-form-urlencoded");
    EXPECT_FALSE(stalled.Completed);
    // At least three calls within a wait of about one second, so a pump that ran just before and
    // after the wait would fail.
    EXPECT_GE(pumped, 3);

    // Starts again from zero, so the later check counts the calls made during the download alone.
    pumped = 0;
    std::string received;
    const auto whole = client.Download(m_server.Url("/part/1"), [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    ASSERT_TRUE(whole.Completed) << whole.Error;
    EXPECT_TRUE(received == m_content);
    EXPECT_GE(pumped, 1);
    // The client that met the stalled peer is still usable for further requests.
    EXPECT_EQ(client.Get(m_server.Url("/part/2")).Status, 404);
}

} // namespace
} // namespace zorvane
