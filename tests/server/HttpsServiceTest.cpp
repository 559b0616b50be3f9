/*
 * Runs the HTTPS service on a loopback port and talks to it as clients do: scrambled commands by
 * POST, package parts by GET, and bare sockets that never start TLS. The fixture owns a temporary
 * data folder, a log stream and a started service, and its helpers open a new client for each
 * request. Tests that read a log stop the service first, because its threads write there. Tests
 * that need other options build further services of their own, and the choice of the client's
 * address is also checked directly against a table.
 */
#include "HttpsService.h"

#include "PackageParts.h"
#include "PackagePublisher.h"
#include "ServiceProgram.h"
#include "ZipMaker.h"

#include "common/Errors.h"
#include "common/Text.h"
#include "protocol/FlatReply.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "protocol/PercentEncoding.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/Scrambling.h"
#include "support/TempFolder.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using protocol::PackageCipher;
using protocol::PackageNaming;
using test::TempFolder;

// GoogleTest makes a new fixture object for each test, so accounts, published files, throttle
// counts and log lines do not carry over from one test to the next.
class HttpsServiceTest : public ::testing::Test
{
protected:
    // The options ask for port 0, so the system picks a free port when the service starts
    // listening; Port() is useful only after this.
    void SetUp() override { m_service.Start(); }

    // With trustCa false only the service's CA is left out. Verification stays on, so such a
    // client must fail in the handshake.
    std::unique_ptr<httplib::SSLClient> Client(bool trustCa = true)
    {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", m_service.Port());
        if (trustCa)
            client->set_ca_cert_path(m_service.Tls().Ca.c_str());
        client->enable_server_certificate_verification(true);
        client->set_connection_timeout(10);
        client->set_read_timeout(30);
        client->set_url_encode(false); // paths go out exactly as written
        return client;
    }

    // Posts a command the way the installer does and gives the unscrambled reply.
    std::string Command(const std::string& text, const std::string& prefix = "")
    {
        // The text is scrambled first and percent-encoded second, so that characters with a
        // meaning in a form body reach the service unchanged. The prefix goes after the first
        // slash: "mirror/" gives /mirror/zorvaneapi/zorvapi.php.
        const auto response = Client()->Post(("/" + prefix + "zorvaneapi/zorvapi.php").c_str(),
                                             "cmd=" + protocol::PercentEncode(protocol::ScrambleText(text)),
                                             "application/x-www-form-urlencoded");
        // An ASSERT can't be used in a function that returns a value, so a failed connection is
        // recorded here and the caller goes on with an empty reply.
        EXPECT_TRUE(response) << httplib::to_string(response.error());
        return response ? protocol::UnscrambleText(response->body) : std::string();
    }

    FlatReply Ask(const std::string& text, const std::string& prefix = "")
    {
        return FlatReply::FromText(protocol::FlattenReply(Command(text, prefix)));
    }

    std::string Get(const std::string& path, int& status)
    {
        // A status of -1 means that no HTTP answer came at all, which no expected status can be
        // mistaken for.
        const auto response = Client()->Get(path.c_str());
        status = response ? response->status : -1;
        return response ? response->body : std::string();
    }

    // The order of these members matters. m_service is built from the folder's path and the log's
    // address, and as a later member it is destroyed before both, so its threads never outlive
    // what they use.
    TempFolder m_data{"zorvane-https"};
    std::ostringstream m_log; // read only after Stop(): the server's threads write it
    HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, &m_log}};
    const std::string m_digest = AccountStore::PasswordDigest("secret");
};

TEST_F(HttpsServiceTest, AnswersOnBaseAndMirrorOverVerifiedTls)
{
    for (const std::string prefix : {"", "mirror/"}) {
        int status = 0;
        Get("/" + prefix, status);
        EXPECT_EQ(status, 200) << prefix;
        EXPECT_EQ(Ask("CMD=verifyloader", prefix).Member("version"), "1") << prefix;
    }
    EXPECT_EQ(m_service.MirrorAddress(), m_service.BaseAddress() + "mirror/");

    // Without the service's CA the certificate is not trusted: verification is really on.
    const auto untrusted = Client(false)->Get("/");
    EXPECT_FALSE(untrusted);
    // Checking the kind of error keeps a refused connection or a timeout from passing as a
    // rejected certificate.
    EXPECT_EQ(untrusted.error(), httplib::Error::SSLServerVerification);

    EXPECT_EQ(fs::status(m_service.Tls().Key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(m_data.Path() / "ca-key.pem"));
}

// A TCP connection that never starts TLS.
class IdleConnection
{
public:
    explicit IdleConnection(int port) : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // connect succeeds once the system has queued the connection, so Connected() does not tell
        // whether the service has accepted it yet.
        m_connected = connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~IdleConnection() { close(m_socket); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;

    bool Connected() const { return m_connected; }
    // Whether the service hung up within `seconds` (read gives end of file), not merely kept quiet.
    bool ClosedByService(int seconds) const
    {
        timeval wait{seconds, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        char byte = 0;
        // recv gives 0 only when the other side closed in an orderly way. A timeout gives -1 and a
        // received byte gives 1, and both count as not closed.
        return recv(m_socket, &byte, 1, 0) == 0;
    }

private:
    int m_socket;
    bool m_connected = false;
};

TEST_F(HttpsServiceTest, IdleConnectionsNeitherBlockRealRequestsNorStayOpen)
{
    // More idle connections than a default worker pool has threads, each holding one from accept.
    std::vector<std::unique_ptr<IdleConnection>> idle;
    // The vector holds all 64 connections open until the test ends. They are kept by pointer
    // because the class can be neither copied nor moved when the vector grows.
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<IdleConnection>(m_service.Port()));
        ASSERT_TRUE(idle.back()->Connected());
    }
    // Each round uses a new client and so needs a new accept and handshake while the idle
    // connections are still there.
    for (int request = 0; request < 3; ++request) {
        auto client = Client();
        // Well below the old 30 s read deadline that the idle ones would have held workers for.
        client->set_read_timeout(10);
        const auto response = client->Get("/");
        ASSERT_TRUE(response) << httplib::to_string(response.error());
        EXPECT_EQ(response->status, 200);
    }
    // The handshake deadline ends them; the margin is for a loaded machine.
    for (const auto& connection : idle)
        EXPECT_TRUE(connection->ClosedByService(4 * HttpsService::kRequestDeadlineSeconds));
}

TEST_F(HttpsServiceTest, ASecondServiceOnTheSamePortIsRefusedAndThePortCanBeTakenAgainOnceFree)
{
    TempFolder otherData{"zorvane-https-other"};
    // The other service has its own data folder, so the port is all the two have in common. The
    // port is read from m_service at each call, the second time after Stop().
    const auto onSamePort = [&] {
        return std::make_unique<HttpsService>(
            HttpsService::Options{otherData.Path(), "127.0.0.1", m_service.Port(), {}, nullptr});
    };
    // Construction stands outside the try block: the refusal is expected from Start(), not from
    // the constructor.
    auto second = onSamePort();
    try {
        second->Start();
        FAIL() << "a second service listens on port " << m_service.Port();
    } catch (const ZorvaneError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot listen on 127.0.0.1:" + std::to_string(m_service.Port()) +
                                             ": another program already listens on that port");
    }
    int status = 0;
    // The refused service object still exists here. If it had kept a share of the port, some of
    // these connections could land there, so several requests in a row must all be answered by the
    // first service.
    for (int i = 0; i < 4; ++i) {
        Get("/", status);
        EXPECT_EQ(status, 200);
    }

    // The first service's closed connections leave the port in TIME_WAIT, which must not keep a
    // restart out.
    m_service.Stop();
    auto restarted = onSamePort();
    EXPECT_NO_THROW(restarted->Start());
}

TEST_F(HttpsServiceTest, OversizedAndMalformedBodiesGetAClearAnswer)
{
    // Error replies are scrambled like ordinary ones, so each body is unscrambled whatever the
    // status.
    const auto post = [&](const std::string& body, const std::string& type) {
        const auto response = Client()->Post("/zorvaneapi/zorvapi.php", body, type.c_str());
        EXPECT_TRUE(response);
        return response ? std::make_pair(response->status, protocol::UnscrambleText(response->body))
                        : std::make_pair(-1, std::string());
    };
    // The body is 4 + 102400 = 102404 bytes long and is refused for its size, with a reply that
    // still carries an error member.
    const auto big = post("cmd=" + std::string(100 * 1024, 'A'), "application/x-www-form-urlencoded");
    EXPECT_EQ(big.first, 413);
    EXPECT_NE(big.second.find("\"error\""), std::string::npos) << big.second;

    // These are, in order, a missing cmd field, a body that is not a form, broken percent escapes,
    // a long value that still stays below the size answered with 413, and a properly scrambled
    // text with an unknown command.
    const std::vector<std::pair<std::string, std::string>> malformed = {
        {"other=1", "application/x-www-form-urlencoded"},
        {"hello", "text/plain"},
        {"cmd=%%%zz", "application/x-www-form-urlencoded"},
        {"cmd=" + std::string(6000, '/'), "application/x-www-form-urlencoded"},
        {"cmd=" + protocol::PercentEncode(protocol::ScrambleText("CMD=nothing")),
         "application/x-www-form-urlencoded"},
    };
    for (const auto& [body, type] : malformed) {
        const auto [status, reply] = post(body, type);
        EXPECT_EQ(status, 400) << body.substr(0, 40);
        EXPECT_FALSE(FlatReply::FromText(protocol::FlattenReply(reply)).Member("error").empty()) << reply;
    }
    // The service must still answer ordinary commands after the bad ones.
    EXPECT_EQ(Ask("CMD=verifyloader").Member("version"), "1");
}

TEST_F(HttpsServiceTest, DownloadPathsStayInsideTheArea)
{
    const std::string secret = "TOP SECRET";
    // The same text lies one level and two levels above the served folder, so a path that climbs
    // out by either distance would hit a real file. Without these files a 404 would prove nothing.
    m_data.Write("secret.txt", secret);
    m_data.Write("dl/secret.txt", secret);
    m_data.Write("dl/software/_bin/1/2/ok.000", "part zero");
    // Both links lie inside the area and point out of it, so a check of the path's text alone
    // would let them through.
    fs::create_symlink(m_data.Path() / "secret.txt", m_data.Path() / "dl/software/_bin/link.000");
    fs::create_directory_symlink(m_data.Path(), m_data.Path() / "dl/software/_up");

    // The client sends these as written, so the service sees the escapes itself. They cover dots,
    // slashes and backslashes in plain and escaped form, empty segments, absolute paths, a drive
    // letter, the two links, an escaped null byte, folders instead of files, and a file beside the
    // served folder.
    const std::vector<std::string> hostile = {
        "dl/software/../secret.txt",
        "dl/software/../../secret.txt",
        "dl/software/%2e%2e/secret.txt",
        "dl/software/%2E%2E%2Fsecret.txt",
        "dl/software/_bin/..%2f..%2f..%2fsecret.txt",
        "dl/software/_bin/..\\..\\secret.txt",
        "dl/software/_bin%5c..%5c..%5csecret.txt",
        "dl/software//secret.txt",
        "dl/software/%2f" + (m_data.Path() / "secret.txt").relative_path().string(),
        "dl/software/" + (m_data.Path() / "secret.txt").string(),
        "dl/software/C:/secret.txt",
        "dl/software/_bin/link.000",
        "dl/software/_up/secret.txt",
        "dl/software/_bin/1/2/ok.000%00.txt",
        "dl/software/_bin",
        "dl/software/",
        "dl/software",
        "dl/secret.txt",
    };
    for (const std::string prefix : {"/", "/mirror/"}) {
        for (const auto& path : hostile) {
            int status = 0;
            const std::string body = Get(prefix + path, status);
            // Either refusal will do, but a missing answer, which Get reports as -1, fails the
            // test.
            EXPECT_TRUE(status == 404 || status == 400) << prefix + path << " gave " << status;
            EXPECT_EQ(body.find(secret), std::string::npos) << prefix + path;
        }
        int status = 0;
        // The regular part must still arrive under both prefixes; otherwise the refusals above
        // could come from an area that serves nothing.
        EXPECT_EQ(Get(prefix + "dl/software/_bin/1/2/ok.000", status), "part zero");
        EXPECT_EQ(status, 200);
    }
}

// What the installer does for one component, over HTTPS: ask for the download data, fetch the
// index part and the data parts, join, decipher.
TEST_F(HttpsServiceTest, PublishedPartsDownloadAndDecipherToTheZip)
{
    // The getversion command below logs in with this address and digest.
    m_service.Accounts().Add("ann@example.test", m_digest);
    TempFolder sources("zorvane-https-sources");
    sources.Write("tree/zorvaneide", std::string(30000, 'i'));
    sources.Write("tree/notes/readme.txt", "hello");
    const fs::path zip = sources.Path() / "bin.zip";
    ZipMaker::Make(sources.Path() / "tree", zip);
    PackagePublisher publisher(m_data.Path(), m_service.Catalogue(), 1000);
    PackagePublisher::ReleaseRequest request{"9.4.0", "2026-01-15", "Release-3", "std", {}, std::nullopt};
    // Every component gets the same zip, so the release is complete although only bin is
    // downloaded.
    for (auto& component : request.Components)
        component = PackagePublisher::ComponentSource{zip, "9.40"};
    // The publisher writes through the catalogue of the service that is already running, and the
    // release must be visible to the next request without a restart.
    publisher.PublishRelease(request);

    const auto record =
        Ask("EMA=ann@example.test;PSW=" + m_digest + ";VER=9.4.0;DSP=std;CMD=getversion").Records().at(0);
    const std::string vid = record.Member("zorv_bin_vid");
    const std::string address = PackageNaming::ComponentAddress(
        "/mirror/", "_bin", vid, record.Member("zorv_bin_subvid"), record.Member("zorv_bin_fileid"));
    // The "9.40" given for the component appears as the folders 9/40, followed by the release
    // 9.4.0.
    EXPECT_EQ(address, "/mirror/dl/software/_bin/9/40/9.4.0/bin.dat");

    int status = 0;
    // Part 0 is the index, with one line for each data part, so its line count tells how many
    // parts to fetch.
    const auto index = text::SplitLines(Get(PackageNaming::PartName(address, 0), status));
    ASSERT_EQ(status, 200);
    std::string joined;
    // Data parts count from 1 and have to be joined in that order. With an index of three lines,
    // parts 1, 2 and 3 are fetched.
    for (unsigned k = 1; k <= index.size(); ++k) {
        joined += Get(PackageNaming::PartName(address, k), status);
        ASSERT_EQ(status, 200) << k;
    }
    // The cipher runs once over the joined bytes, not part by part. The span only points into
    // joined, which therefore has to stay unchanged until the call returns.
    const auto plain = PackageCipher::Transform(
        PackageCipher::KeyText(record.Member("zorv_bin_key"), vid), PackageCipher::Direction::Decipher,
        std::span(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), test::ReadFile(zip));
}

// A download cut short asks for the rest: a range of the same file is a 206 with its place in the
// file, a range past the end is refused with the file's size, and a range of a file published
// again since the first bytes (If-Range with the old ETag) gets the whole new file.
TEST_F(HttpsServiceTest, PartsAreServedInRanges)
{
    std::string content(5000, '\0');
    // The pattern repeats only after 253 bytes, so a slice that starts a few bytes off does not
    // compare equal. Byte 1 is 31, and byte 9 is 279 % 253 = 26.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 253);
    m_data.Write("dl/software/_bin/1/2/bin.001", content);
    const std::string path = "/dl/software/_bin/1/2/bin.001";
    const auto whole = Client()->Get(path.c_str());
    ASSERT_TRUE(whole);
    // The cases below send this tag back, so the whole file has to be fetched first.
    const std::string tag = whole->get_header_value("ETag");
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    // An empty IfRange means the header is not sent, and an empty ContentRange means the reply
    // must not have one. "bytes=-100" asks for the last 100 bytes, 4900 to 4999. "bytes=5000-"
    // starts just past the last byte, 4999, and gets 416. With a tag that doesn't match, the range
    // is ignored, so even "bytes=9000-" gets the whole file with 200.
    struct Case
    {
        const char* Range;
        std::string IfRange;
        int Status;
        std::string ContentRange;
        std::string Body;
    } cases[] = {
        {"bytes=3000-", "", 206, "bytes 3000-4999/5000", content.substr(3000)},
        {"bytes=3000-", tag, 206, "bytes 3000-4999/5000", content.substr(3000)},
        {"bytes=4999-", tag, 206, "bytes 4999-4999/5000", content.substr(4999)},
        {"bytes=-100", "", 206, "bytes 4900-4999/5000", content.substr(4900)},
        {"bytes=5000-", "", 416, "bytes */5000", ""},
        {"bytes=9000-", tag, 416, "bytes */5000", ""},
        {"bytes=3000-", "\"an older file\"", 200, "", content},
        {"bytes=9000-", "\"an older file\"", 200, "", content},
    };
    for (const auto& c : cases) {
        httplib::Headers headers{{"Range", c.Range}};
        if (!c.IfRange.empty())
            headers.emplace("If-Range", c.IfRange);
        const auto response = Client()->Get(path.c_str(), headers);
        ASSERT_TRUE(response) << c.Range;
        EXPECT_EQ(response->status, c.Status) << c.Range << " " << c.IfRange;
        EXPECT_EQ(response->get_header_value("Content-Range"), c.ContentRange) << c.Range << " " << c.IfRange;
        if (c.Status != 416) {
            // Comparing inside EXPECT_TRUE keeps up to 5000 binary bytes out of a failure message.
            EXPECT_TRUE(response->body == c.Body) << c.Range << " " << c.IfRange;
        }
    }
}

TEST_F(HttpsServiceTest, LogsOneLinePerRequestWithoutSecrets)
{
    m_service.Accounts().Add("ann@example.test", m_digest);
    const std::string fresh = AccountStore::PasswordDigest("new secret");
    Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest);
    Ask("CMD=recoverpsw;EMA=ann@example.test");
    std::smatch match;
    // The recoverpsw request above is what puts a mail in the outbox, so this has to come after
    // it. The first entry found is taken.
    const auto mail = fs::directory_iterator(m_data.Path() / "outbox")->path();
    // The match results point into this string, so it has to live until the code is copied out.
    // Its name does not hide the namespace in text::SplitLines below, because lookup before ::
    // passes over variables.
    const std::string text = test::ReadFile(mail);
    ASSERT_TRUE(std::regex_search(text, match, std::regex("Activation code: ([A-Z0-9]+)")));
    const std::string code = match[1].str();
    EXPECT_EQ(Ask("USR=" + code + ";PSW=" + fresh + ";EMA=ann@example.test;CMD=setpsw").Member("error"),
              "false");
    int status = 0;
    Get("/dl/software/missing.000", status);
    m_service.Stop();

    const std::string log = m_log.str();
    const auto lines = text::SplitLines(log);
    // Three commands and one download make four lines. A further request in this test, or a
    // throttle message, would change the count.
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(lines[0], "POST /zorvaneapi/zorvapi.php cmd=verifyuser 200");
    EXPECT_EQ(lines[1], "POST /zorvaneapi/zorvapi.php cmd=recoverpsw 200");
    EXPECT_EQ(lines[2], "POST /zorvaneapi/zorvapi.php cmd=setpsw 200");
    EXPECT_EQ(lines[3], "GET /dl/software/missing.000 404");
    // Both digests, the activation code and the address travelled in the commands, of which the
    // log may show only the command's name.
    for (const auto& secret : {m_digest, fresh, code, std::string("ann@example.test")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// Behind a front, the front's X-Forwarded-For names the client; from anyone else it is ignored.
TEST(HttpsServiceClientAddress, ForwardedForCountsOnlyFromATrustedPeer)
{
    const std::vector<std::string> trusted{"127.0.0.1", "::1"};
    struct Case
    {
        std::string Peer, ForwardedFor, Expected;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "203.0.113.7", "203.0.113.7"},
        {"::1", "2001:db8::7", "2001:db8::7"},
        // What the client wrote comes first; the address the front saw is last.
        {"127.0.0.1", "198.51.100.1, 203.0.113.7", "203.0.113.7"},
        {"127.0.0.1", " 203.0.113.7 ", "203.0.113.7"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.7, not-an-address", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.7,", "127.0.0.1"},
        {"127.0.0.1", "unknown", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.7\r\nX: y", "127.0.0.1"},
        {"127.0.0.1", std::string(60, '1') + ".1", "127.0.0.1"},
        {"192.0.2.5", "203.0.113.7", "192.0.2.5"},
        {"127.0.0.2", "203.0.113.7", "127.0.0.2"},
        // A dual-stack socket reports an IPv4 front in its IPv6 form; the forms of one address match.
        {"::ffff:127.0.0.1", "203.0.113.7", "203.0.113.7"},
        {"0:0:0:0:0:0:0:1", "203.0.113.7", "203.0.113.7"},
        {"127.0.0.1", "203.0.113.300", "127.0.0.1"},
        {"127.0.0.1", "1.2.3.4.5", "127.0.0.1"},
        {"127.0.0.1", "1:2::3::4", "127.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpsService::ClientAddress(c.Peer, c.ForwardedFor, trusted), c.Expected)
            << c.Peer << " " << c.ForwardedFor;
    // With an empty list no peer is trusted, so the header has no effect even from the local
    // machine.
    EXPECT_EQ(HttpsService::ClientAddress("127.0.0.1", "203.0.113.7", {}), "127.0.0.1");
    // A name never equals a peer's address: "localhost" trusts nobody (and serve refuses it).
    EXPECT_EQ(HttpsService::ClientAddress("127.0.0.1", "203.0.113.7", {"localhost"}), "127.0.0.1");
}

// A front named by a name would never equal a peer's address, and every client would count as
// the front: serve refuses it before it starts.
TEST(HttpsServiceTrustedProxy, ANameIsRefusedAtStart)
{
    test::TempFolder data("zorvane-service-data");
    // This goes through the command line because the refusal belongs to serve; ClientAddress by
    // itself merely finds no match for a name.
    const auto run = test::RunService(
        {"serve", "--data", data.Path().string(), "--listen", "127.0.0.1:0", "--trusted-proxy", "localhost"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("--trusted-proxy: expected an IP address"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(data.Path() / "ca.pem")); // nothing was started
}

TEST_F(HttpsServiceTest, TheThrottleCountsTheForwardedAddressOnlyBehindATrustedFront)
{
    TempFolder data("zorvane-https-front");
    std::ostringstream log;
    HttpsService::Options options{data.Path(), "127.0.0.1", 0, {}, &log};
    options.TrustedProxies = {"127.0.0.1"};
    HttpsService behind(std::move(options));
    behind.Start();
    // Each call uses another user, so the requests share only the client's address. The status
    // stays 200 even past the quota: the caller isn't told, and the log is the only place where
    // the throttling shows.
    const auto recover = [](HttpsService& service, int user, const std::string& forwardedFor) {
        httplib::SSLClient client("127.0.0.1", service.Port());
        client.set_ca_cert_path(service.Tls().Ca.c_str());
        client.enable_server_certificate_verification(true);
        const std::string text = "CMD=recoverpsw;EMA=u" + std::to_string(user) + "@example.test";
        const auto response = client.Post("/zorvaneapi/zorvapi.php", {{"X-Forwarded-For", forwardedFor}},
                                          "cmd=" + protocol::PercentEncode(protocol::ScrambleText(text)),
                                          "application/x-www-form-urlencoded");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
    };
    // One address past its mail quota; another behind the same front is not.
    for (int user = 0; user <= 10; ++user)
        recover(behind, user, "198.51.100.1, 203.0.113.7");
    recover(behind, 11, "203.0.113.8");
    // Without a trusted front, whatever the header says, the peer is counted.
    for (int user = 0; user <= 10; ++user)
        recover(m_service, user, "203.0.113." + std::to_string(user));
    behind.Stop();
    m_service.Stop();

    EXPECT_NE(log.str().find("throttle mail-address 203.0.113.7: no mail"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("203.0.113.8"), std::string::npos) << log.str();
    // The first entry is what the client itself could write, so it must not be the address that is
    // counted.
    EXPECT_EQ(log.str().find("198.51.100.1"), std::string::npos) << log.str();
    EXPECT_NE(m_log.str().find("throttle mail-address 127.0.0.1: no mail"), std::string::npos) << m_log.str();
}

// Behind nginx the front serves the download area; a download that reaches the service anyway was
// routed wrong, and says where the downloads are.
TEST_F(HttpsServiceTest, WithDownloadsFromAFrontItServesCommandsButNoDownloads)
{
    TempFolder data("zorvane-https-front");
    // The file really exists, so the 404 below comes from the option and not from a missing part.
    data.Write("dl/software/_bin/1/2/ok.000", "part zero");
    std::ostringstream log;
    HttpsService::Options options{data.Path(), "127.0.0.1", 0, {}, &log};
    options.DownloadsFrom = "https://zorvane.example.net/";
    HttpsService behind(std::move(options));
    behind.Start();
    httplib::SSLClient client("127.0.0.1", behind.Port());
    client.set_ca_cert_path(behind.Tls().Ca.c_str());
    client.enable_server_certificate_verification(true);
    for (const std::string prefix : {"/", "/mirror/"}) {
        const auto download = client.Get((prefix + "dl/software/_bin/1/2/ok.000").c_str());
        ASSERT_TRUE(download);
        EXPECT_EQ(download->status, 404);
        EXPECT_EQ(download->body, "downloads are served by https://zorvane.example.net/\n");
        const auto command =
            client.Post((prefix + "zorvaneapi/zorvapi.php").c_str(),
                        "cmd=" + protocol::PercentEncode(protocol::ScrambleText("CMD=verifyloader")),
                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(command);
        EXPECT_EQ(command->status, 200);
    }
    behind.Stop();
    EXPECT_NE(log.str().find("GET /dl/software/_bin/1/2/ok.000 404 (downloads are served by "
                             "https://zorvane.example.net/)"),
              std::string::npos)
        << log.str();

    for (const std::string bad :
         {"http://zorvane.example.net/", "https://zorvane.example.net", "https:///", "https://",
          "https://zorvane.example.net/a b/", "zorvane.example.net/", "https://zorvane.example.net/\n"}) {
        HttpsService::Options wrong{data.Path(), "127.0.0.1", 0, {}, nullptr};
        wrong.DownloadsFrom = bad;
        EXPECT_THROW(HttpsService{std::move(wrong)}, ZorvaneError) << bad;
    }
}

// Instances that share a data folder start together (nginx in front of two); the one certificate
// they make must go with the one key.
TEST(CertificateMakerTest, InstancesStartingTogetherMakeOneMatchingSet)
{
    // A race does not show on every run, so it is tried three times, each in a new folder where no
    // certificate exists yet.
    for (int round = 0; round < 3; ++round) {
        TempFolder data("zorvane-https-certificates");
        const auto files = CertificateMaker::DefaultFiles(data.Path());
        // The four threads add to this count at the same time, hence the atomic. They use the
        // round's locals by reference, so all must be joined before the round ends.
        std::atomic<int> made = 0;
        std::vector<std::thread> starts;
        for (int i = 0; i < 4; ++i)
            starts.emplace_back([&] { made += CertificateMaker::EnsureFiles(files) ? 1 : 0; });
        for (auto& start : starts)
            start.join();
        // EnsureFiles returns true for the caller that made the files, and exactly one of the four
        // may have done so.
        EXPECT_EQ(made, 1);

        // The service uses the same data folder, and the client trusts only the CA file made
        // there. The verified handshake therefore succeeds only if certificate, key and CA belong
        // together.
        HttpsService service({data.Path(), "127.0.0.1", 0, {}, nullptr});
        service.Start();
        httplib::SSLClient client("127.0.0.1", service.Port());
        client.set_ca_cert_path(files.Ca.c_str());
        client.enable_server_certificate_verification(true);
        const auto response = client.Get("/");
        ASSERT_TRUE(response) << httplib::to_string(response.error());
        EXPECT_EQ(response->status, 200);
    }
}

} // namespace
} // namespace zorvane::service
