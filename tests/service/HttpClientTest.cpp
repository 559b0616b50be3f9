/*
 * Runs the HTTPS client against a local server that has one large body at /part/1 and answers 404
 * elsewhere. Download passes the body to a sink in chunks and reports progress, while Get holds it
 * in the response up to MaxBodyBytes. Completed tells whether the exchange ran to its end and
 * Status what the server answered, so the two are checked apart.
 */
#include "service/HttpClient.h"
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// The downloaders' side of the client: bodies streamed, not held.
class HttpClientTest : public ::testing::Test
{
protected:
    HttpClientTest()
    {
        // The pattern repeats every 251 bytes, which does not divide usual buffer sizes, so a lost
        // or swapped block shows up in the comparison.
        for (std::size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = static_cast<char>(i * 7 % 251);
    }

    // Declared before the server, whose handler reads it. The extra 17 bytes keep the length off a
    // round block size.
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
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary text.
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
    // 1 MiB against a body of over 3 MiB: Get gives up and returns no partial body.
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
    // The plain request is aimed at the server's real port, so the empty list shows that none got
    // through.
    EXPECT_TRUE(m_server.Requests().empty());
}

} // namespace
} // namespace zorvane
