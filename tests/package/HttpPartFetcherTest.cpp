#include "package/HttpPartFetcher.h"
#include "protocol/PartDigest.h"
#include "support/TempFolder.h"
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

std::string Sha256(const std::string& bytes)
{
    protocol::PartDigest digest;
    digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return digest.FinishHex();
}

// How the test server answers a request for the part.
enum class Answer
{
    Ranges,     // as cpp-httplib does: a range is a 206 of the rest
    WholeOnly,  // 200 with the whole part, whatever was asked
    WrongStart, // 206, but from byte 0
    Refuse,     // 416 for any range
    CutAtHalf,  // announces the whole part, sends half, closes
    Endless,    // no length, bytes for ever
    Drip,       // no length, a few bytes now and then
};

class HttpPartFetcherTest : public ::testing::Test
{
protected:
    HttpPartFetcherTest()
    {
        for (std::size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = static_cast<char>(i * 13 % 241);
    }

    void Answer(const httplib::Request& request, httplib::Response& response)
    {
        if (request.path != "/bin.001") {
            response.status = 404;
            response.set_content("no such part", "text/plain");
            return;
        }
        const auto body = m_content;
        response.set_header("ETag", kTag);
        const bool changed = request.has_header("If-Range") && request.get_header_value("If-Range") != kTag;
        const auto answer = changed ? Answer::WholeOnly : m_answer.load();
        if (answer == Answer::WholeOnly || answer == Answer::WrongStart) {
            response.status = answer == Answer::WholeOnly ? 200 : 206;
            if (answer == Answer::WrongStart)
                response.set_header("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                                         std::to_string(body.size()));
            // Chunked: cpp-httplib cuts no range out of a body without a length.
            response.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                    if (offset < body.size())
                        sink.write(body.data() + offset, body.size() - offset);
                    else
                        sink.done();
                    return true;
                });
        } else if (answer == Answer::Endless || answer == Answer::Drip) {
            const bool drip = answer == Answer::Drip;
            response.set_chunked_content_provider(
                "application/octet-stream", [body, drip](size_t, httplib::DataSink& sink) {
                    if (drip)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write(body.data(), drip ? 16 : 64 * 1024);
                });
        } else if (answer == Answer::Refuse && request.has_header("Range")) {
            response.status = 416;
        } else if (answer == Answer::CutAtHalf) {
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [body](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0)
                                                  return false;
                                              sink.write(body.data(), body.size() / 2);
                                              return true;
                                          });
        } else {
            response.set_content(body, "application/octet-stream");
        }
    }

    PartFetcher::Result Fetch(const fs::path& destination, const std::string& path = "/bin.001")
    {
        return m_fetcher.Fetch(m_server.Url(path), destination, [](std::uint64_t) {});
    }
    // Range and If-Range of each request, from the `first` on.
    std::vector<std::pair<std::string, std::string>> Asked(std::size_t first = 0) const
    {
        std::vector<std::pair<std::string, std::string>> asked;
        const auto requests = m_server.Requests();
        for (std::size_t i = first; i < requests.size(); ++i)
            asked.emplace_back(requests[i].Range, requests[i].IfRange);
        return asked;
    }

    static constexpr const char* kTag = "\"v2\"";
    std::string m_content = std::string(300 * 1000 + 7, '\0');
    std::atomic<::zorvane::Answer> m_answer{Answer::Ranges};
    test::TestHttpsServer m_server{
        [this](const httplib::Request& request, httplib::Response& response) { Answer(request, response); }};
    HttpPartFetcher m_fetcher{HttpClient(HttpOptions{m_server.CaFile().string()})};
    test::TempFolder m_folder{"zorvane-parts"};
};

// 40 % of the part is on disk from an earlier attempt. Whatever the server makes of the range,
// the part ends up whole, and the digest taken while it was stored is the whole part's; bytes
// that do not fit are never kept.
TEST_F(HttpPartFetcherTest, ThePartEndsUpWholeWhateverTheServerMakesOfTheRange)
{
    const std::size_t had = m_content.size() * 4 / 10;
    const std::string rest = "bytes=" + std::to_string(had) + "-";
    const std::string total = std::to_string(m_content.size()) + "\n";
    const std::string bigger = std::to_string(m_content.size() + 1000) + "\n";
    using Asks = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char* What;
        ::zorvane::Answer Server;
        std::optional<std::string> Tag;
        std::size_t OnDisk;
        Asks Expected;
    } cases[] = {
        {"the server continues", Answer::Ranges, std::nullopt, had, {{rest, ""}}},
        {"the same file", Answer::Ranges, "\"v2\"\n" + total, had, {{rest, kTag}}},
        {"a file published again", Answer::Ranges, "\"v1\"\n" + total, had, {{rest, "\"v1\""}}},
        {"a server without ranges", Answer::WholeOnly, std::nullopt, had, {{rest, ""}}},
        {"a range from elsewhere", Answer::WrongStart, std::nullopt, had, {{rest, ""}, {"", ""}}},
        {"a refused range", Answer::Refuse, std::nullopt, had, {{rest, ""}, {"", ""}}},
        {"another size than before", Answer::Ranges, "\"v2\"\n" + bigger, had, {{rest, kTag}, {"", ""}}},
        {"a damaged tag", Answer::Ranges, "\x01\x02", had, {{rest, ""}}},
        {"all of it already", Answer::Ranges, "\"v2\"\n" + total, m_content.size(), {{"", ""}}},
    };
    for (const auto& c : cases) {
        const auto partial = m_folder.Path() / (std::string(c.What) + ".partial");
        std::ofstream(partial, std::ios::binary) << m_content.substr(0, c.OnDisk);
        if (c.Tag)
            std::ofstream(HttpPartFetcher::TagFile(partial), std::ios::binary) << *c.Tag;
        m_answer = c.Server;
        const auto before = m_server.Requests().size();

        const auto result = Fetch(partial);
        EXPECT_TRUE(result.Responded) << c.What << ": " << result.Error;
        EXPECT_TRUE(result.Status == 200 || result.Status == 206) << c.What;
        EXPECT_TRUE(test::ReadFile(partial) == m_content) << c.What;
        EXPECT_EQ(result.Sha256, Sha256(m_content)) << c.What;
        EXPECT_FALSE(fs::exists(HttpPartFetcher::TagFile(partial))) << c.What;
        EXPECT_EQ(Asked(before), c.Expected) << c.What;
    }
}

// A transfer cut short keeps its bytes and what the server said about them; the next attempt
// asks for the rest of that same file.
TEST_F(HttpPartFetcherTest, ACutTransferIsContinuedFromWhereItStopped)
{
    const auto partial = m_folder.Path() / "bin.001.partial";
    m_answer = Answer::CutAtHalf;
    const auto cut = Fetch(partial);
    EXPECT_FALSE(cut.Responded);
    EXPECT_EQ(fs::file_size(partial), m_content.size() / 2);
    EXPECT_EQ(test::ReadFile(HttpPartFetcher::TagFile(partial)),
              std::string(kTag) + "\n" + std::to_string(m_content.size()) + "\n");

    m_answer = Answer::Ranges;
    const auto whole = Fetch(partial);
    ASSERT_TRUE(whole.Responded) << whole.Error;
    EXPECT_EQ(whole.Status, 206);
    EXPECT_TRUE(test::ReadFile(partial) == m_content);
    EXPECT_EQ(Asked(1), (std::vector<std::pair<std::string, std::string>>{
                            {"bytes=" + std::to_string(m_content.size() / 2) + "-", kTag}}));
    EXPECT_EQ(whole.Sha256, Sha256(m_content));

    // Kept bytes damaged meanwhile count in the digest of the continued part: it does not match.
    const auto damaged = m_folder.Path() / "bin.003.partial";
    m_answer = Answer::CutAtHalf;
    EXPECT_FALSE(Fetch(damaged).Responded);
    std::string kept = test::ReadFile(damaged);
    kept[10] = static_cast<char>(kept[10] ^ 0x01);
    std::ofstream(damaged, std::ios::binary) << kept;
    m_answer = Answer::Ranges;
    const auto continued = Fetch(damaged);
    ASSERT_TRUE(continued.Responded) << continued.Error;
    EXPECT_EQ(continued.Status, 206);
    EXPECT_EQ(continued.Sha256, Sha256(test::ReadFile(damaged)));
    EXPECT_NE(continued.Sha256, Sha256(m_content));

    // An error page is never stored as the part's bytes, and no tag stays for it.
    const auto missing = m_folder.Path() / "bin.002.partial";
    const auto notFound = Fetch(missing, "/bin.002");
    EXPECT_TRUE(notFound.Responded);
    EXPECT_EQ(notFound.Status, 404);
    EXPECT_EQ(notFound.Sha256, "");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(HttpPartFetcher::TagFile(missing)));
}

// A host that never ends a part, or announces more than the part may hold, is cut off at the
// limit: nothing past it is stored, and nothing of it stays.
TEST_F(HttpPartFetcherTest, APartPastItsLimitIsCutOffAndNothingOfItStays)
{
    struct Case
    {
        const char* What;
        ::zorvane::Answer Served;
        std::uint64_t Limit;
    };
    const Case cases[] = {
        {"endless", Answer::Endless, 1 << 20},
        {"announced longer than the limit", Answer::Ranges, 1000},
    };
    for (const auto& c : cases) {
        m_answer = c.Served;
        m_fetcher.SetByteLimit(c.Limit);
        const auto partial = m_folder.Path() / "bin.001.partial";
        std::uint64_t counted = 0;
        const auto result = m_fetcher.Fetch(m_server.Url("/bin.001"), partial,
                                            [&](std::uint64_t bytes) { counted += bytes; });
        EXPECT_TRUE(result.Overran) << c.What;
        EXPECT_FALSE(result.Succeeded()) << c.What;
        EXPECT_LE(counted, c.Limit) << c.What;
        EXPECT_FALSE(fs::exists(partial)) << c.What;
        EXPECT_NE(result.Error.find("runs past the " + std::to_string(c.Limit) + " bytes"), std::string::npos)
            << result.Error;
    }
    // Within the limit the same part arrives whole.
    m_answer = Answer::Ranges;
    m_fetcher.SetByteLimit(m_content.size());
    const auto whole = m_folder.Path() / "whole.partial";
    EXPECT_TRUE(Fetch(whole).Succeeded());
    EXPECT_EQ(fs::file_size(whole), m_content.size());
}

// A part that drips keeps no connection for ever: below the minimum speed it is dropped like a
// broken one.
TEST_F(HttpPartFetcherTest, ADrippingPartIsDropped)
{
    HttpOptions options{m_server.CaFile().string()};
    options.MinimumDownloadSpeed = 1024;
    options.SlowDownloadTime = std::chrono::seconds(1);
    HttpPartFetcher fetcher{HttpClient(options)};
    m_answer = Answer::Drip;
    const auto result =
        fetcher.Fetch(m_server.Url("/bin.001"), m_folder.Path() / "drip.partial", [](std::uint64_t) {});
    EXPECT_FALSE(result.Responded);
    EXPECT_FALSE(result.Overran);
    EXPECT_FALSE(result.Error.empty());
}

} // namespace
} // namespace zorvane
