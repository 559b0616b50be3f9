#include "client/HttpClient.h"
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>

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
        for (std::size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = static_cast<char>(i * 7 % 251);
    }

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
            EXPECT_GE(now, lastReceived);
            lastReceived = now;
            lastTotal = total;
        });

    ASSERT_TRUE(response.Completed) << response.Error;
    EXPECT_EQ(response.Status, 200);
    EXPECT_TRUE(response.Body.empty());
    EXPECT_TRUE(received == m_content);
    EXPECT_EQ(lastReceived, m_content.size());
    EXPECT_EQ(lastTotal, m_content.size());
}

TEST_F(HttpClientTest, StatusIsTheCallersBusinessButAStoppedSinkIsAFailure)
{
    const auto missing = m_client.Download(m_server.Url("/part/2"), [](std::string_view) { return true; });
    EXPECT_TRUE(missing.Completed);
    EXPECT_EQ(missing.Status, 404);

    const auto stopped = m_client.Download(m_server.Url("/part/1"), [](std::string_view) { return false; });
    EXPECT_FALSE(stopped.Completed);
    EXPECT_FALSE(stopped.Error.empty());

    HttpOptions small{m_server.CaFile().string()};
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
    EXPECT_TRUE(m_server.Requests().empty());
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
    options.StallTimeout = std::chrono::seconds(1);
    options.Pump = [&pumped] { ++pumped; };
    const HttpClient client(options);

    // A peer that never completes the handshake: the exchange fails after the stall limit, and
    // the window has been pumped all along, not frozen for the whole wait.
    SilentServer silent;
    const auto stalled = client.Post(silent.Url(), "cmd=x", "application/x-www-form-urlencoded");
    EXPECT_FALSE(stalled.Completed);
    EXPECT_GE(pumped, 3);

    pumped = 0;
    std::string received;
    const auto whole = client.Download(m_server.Url("/part/1"), [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    ASSERT_TRUE(whole.Completed) << whole.Error;
    EXPECT_TRUE(received == m_content);
    EXPECT_GE(pumped, 1);
    EXPECT_EQ(client.Get(m_server.Url("/part/2")).Status, 404);
}

} // namespace
} // namespace zorvane
