/*
 * Runs command texts through the service's endpoint with real stores, a real outbox and a real
 * throttle, once for each database back end. A test sends a command as some client address, reads
 * the reply as the installer would, and looks at the mail files and the throttle's log for side
 * effects. The stores and the throttle take the time from m_now, so expiry and waits are tested by
 * moving that number, without sleeping. The later tests deal with how failed attempts are counted
 * by account and by address, also when many arrive at once.
 */
#include "CommandEndpoint.h"
#include "AccountStore.h"
#include "CatalogueStore.h"
#include "Outbox.h"
#include "ServiceDatabase.h"
#include "Throttle.h"

#include "common/Errors.h"
#include "common/Text.h"
#include "protocol/FlatReply.h"
#include "protocol/ReplyFlattening.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <regex>
#include <thread>

namespace zorvane::service {
namespace {

using test::TempFolder;

// The stores behind the endpoint, on each back end.
class CommandEndpointTest : public ::testing::TestWithParam<test::Backend>
{
protected:
    // Runs after the fixture is built, so m_digest already has its value although it is declared
    // last. When the back end could not be opened, the test is skipped with the reason instead of
    // failing.
    void SetUp() override
    {
        if (!m_whyNot.empty())
            GTEST_SKIP() << m_whyNot;
        m_accounts.Add("ann@example.test", m_digest);
        m_accounts.Add("bob@example.test", AccountStore::PasswordDigest("bob's"));
    }

    CommandEndpoint::Reply Handle(const std::string& text, const std::string& client = "198.51.100.7")
    {
        // The client address matters even where a test leaves it at the default, since the
        // throttle counts by it.
        return m_endpoint.Handle(text, client);
    }

    // The reply read the way the installer reads it.
    FlatReply Ask(const std::string& text, const std::string& client = "198.51.100.7")
    {
        return FlatReply::FromText(protocol::FlattenReply(Handle(text, client).Json));
    }

    // Derives each component's values from the id and the component's name: for "9.4.0" and "bin"
    // the file is "/9.4.0/bin.dat", the subvid "9.4.0bin" and the key "key-9.4.0-bin". A value
    // that ends up in the wrong release or component therefore shows.
    static ReleaseRecord Release(std::string id, std::string date, std::string type)
    {
        ReleaseRecord release{id, date, type, "std", {}, "9", "1"};
        for (size_t c = 0; c < release.Components.size(); ++c) {
            const std::string name(ReleaseRecord::kComponents[c]);
            release.Components[c] = {"/" + id + "/" + name + ".dat", "9", id + name,
                                     "key-" + id + "-" + name};
        }
        return release;
    }

    std::vector<std::filesystem::path> Mail() const
    {
        std::vector<std::filesystem::path> files;
        // The folder may not exist before the first mail, and iterating over a missing folder
        // throws.
        if (std::filesystem::exists(m_outbox.Folder())) {
            for (const auto& entry : std::filesystem::directory_iterator(m_outbox.Folder()))
                files.push_back(entry.path());
        }
        // Directories are listed in no particular order. Tests take back() as the newest mail,
        // which relies on file names that sort in the order of writing.
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string CodeIn(const std::filesystem::path& mail)
    {
        std::smatch match;
        // Must be a named string that outlives the search, because the match keeps iterators into
        // it.
        const std::string text = test::ReadFile(mail);
        EXPECT_TRUE(std::regex_search(text, match, std::regex("Activation code: ([A-Z0-9]+)")));
        // A mail without a code fails the test above but still returns, with an empty code,
        // instead of reading a group that is not there.
        return match.size() > 1 ? match[1].str() : std::string();
    }

    TempFolder m_folder{"zorvane-endpoint"};
    // Declared before m_database because its initialiser writes the reason into this string;
    // members are built in the order of declaration.
    std::string m_whyNot;
    std::unique_ptr<ServiceDatabase> m_database =
        test::OpenTestDatabase(GetParam(), m_folder.Path(), m_whyNot);
    // The clock of the tests, in seconds. The lambdas below read it at each call, so advancing it
    // takes effect at once.
    int64_t m_now = 1'800'000'000;
    // The 3600 is the life of an activation code in seconds, which ActivationCodesExpire measures
    // from both sides.
    AccountStore m_accounts{*m_database, {256, 1, 3600}, [this] { return m_now; }};
    CatalogueStore m_catalogue{*m_database};
    Outbox m_outbox{m_folder.Path() / "outbox"};
    const Throttle::Limits m_limits;
    // The log and its mutex come before the throttle that writes to them, so they are built
    // earlier and destroyed later.
    std::vector<std::string> m_log;
    std::mutex m_logMutex;
    Throttle m_throttle{*m_database, m_limits, [this] { return m_now; },
                        [this](const std::string& line) {
                            // The parallel tests run Handle on many threads, so lines may arrive
                            // at the same time.
                            std::lock_guard lock(m_logMutex);
                            m_log.push_back(line);
                        }};
    // Works on the members above and has to be declared after them.
    CommandEndpoint m_endpoint{m_accounts, m_catalogue, m_outbox, m_throttle};
    const std::string m_digest = AccountStore::PasswordDigest("secret");
};

TEST_P(CommandEndpointTest, VerifyLoaderAndVerifyUser)
{
    EXPECT_EQ(Ask("CMD=verifyloader").Member("version"), "1");
    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest).Member("result"), "true");
    // Addresses are compared without surrounding blanks and letter case; the digest exactly.
    EXPECT_EQ(Ask("CMD=verifyuser;EMA= Ann@Example.TEST ;PSW=" + m_digest).Member("result"), "true");
    // The command name comes back with the reply as well, not just the JSON.
    EXPECT_EQ(Handle("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest).Command, "verifyuser");
}

// Every way of getting the credentials wrong gives one and the same answer, so replies never
// tell whether an account exists.
TEST_P(CommandEndpointTest, WrongCredentialsAnswerLikeUnknownAccounts)
{
    // There has to be something to list: with an empty catalogue a granted request would also get
    // an empty array, and nothing would set it apart from a refused one.
    m_catalogue.AddRelease(Release("9.4.0", "2026-01-15", "Release-3"));
    m_catalogue.AddModule({"snippets", "release-3", "1.0", "2026-01-20", "pass", "[%instance%]", "Folder"});

    const std::vector<std::string> commands = {
        "CMD=verifyuser;EMA=%1;PSW=%2",
        "CMD=getversions;EMA=%1;PSW=%2",
        "EMA=%1;PSW=%2;VER=9.4.0;DSP=std;CMD=getversion",
        "CMD=getmodules;EMA=%1;PSW=%2",
        "CMD=getmodulesbydate;EMA=%1;PSW=%2;TOD=2026-12-31",
    };
    const std::vector<std::pair<std::string, std::string>> wrong = {
        {"ann@example.test", AccountStore::PasswordDigest("Secret")}, // wrong password
        {"ann@example.test", text::ToLowerAscii(m_digest)},           // not the digest as sent
        {"ann@example.test", ""},
        {"nobody@example.test", m_digest}, // unknown account
        {"", ""},
    };
    // Fills in the address before the digest. Each template must contain both marks, because
    // replace() throws when find() returns npos.
    const auto fill = [](std::string command, const std::string& email, const std::string& digest) {
        command.replace(command.find("%1"), 2, email);
        command.replace(command.find("%2"), 2, digest);
        return command;
    };
    for (const auto& command : commands) {
        const auto granted = Ask(fill(command, "ann@example.test", m_digest));
        // Shows first that the command works with the right credentials, so the equal answers
        // below cannot come from a command that fails for everybody. verifyuser has no records and
        // is judged by its result.
        EXPECT_TRUE(granted.Member("result") == "true" || !granted.Records().empty()) << command;
        // The answer to the first wrong pair serves as the pattern for all the others.
        const std::string refused = Handle(fill(command, wrong.front().first, wrong.front().second)).Json;
        for (const auto& [email, digest] : wrong) {
            const auto reply = Handle(fill(command, email, digest));
            EXPECT_EQ(reply.Json, refused) << command << " " << email;
            // Wrong credentials are a regular answer; Refused is kept for malformed commands and
            // for waits.
            EXPECT_FALSE(reply.Refused);
        }
        // An empty array: the installer sees no items; verifyuser says false.
        const auto read = FlatReply::FromText(protocol::FlattenReply(refused));
        EXPECT_TRUE(read.Empty() || read.Member("result") == "false") << refused;
    }
}

// Releases are listed by date, newest first, and releases of the same day by the order of
// publishing, latest first. That is why 9.4.1 stands ahead of 9.5.0b although its number is lower.
TEST_P(CommandEndpointTest, ReleaseCatalogueNewestFirstWithEveryMember)
{
    m_catalogue.AddRelease(Release("9.4.0", "2026-01-15", "Release-3"));
    m_catalogue.AddRelease(Release("8.1.0", "2025-06-02", "Release-2"));
    m_catalogue.AddRelease(Release("9.5.0b", "2026-03-01", "Beta-3"));
    m_catalogue.AddRelease(Release("9.4.1", "2026-03-01", "Release-3")); // same day, published later

    const auto records = Ask("CMD=getversions;EMA=ann@example.test;PSW=" + m_digest).Records();
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.Member("deploy_id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"9.4.1", "9.5.0b", "9.4.0", "8.1.0"}));

    const auto& beta = records[1];
    EXPECT_EQ(beta.Member("deploy_date"), "2026-03-01");
    EXPECT_EQ(beta.Member("zorv_version_type"), "Beta-3");
    EXPECT_EQ(beta.Member("zorv_dispatch"), "std");
    EXPECT_EQ(beta.Member("zorv_patch_vid") + "." + beta.Member("zorv_patch_subvid"), "9.1");
    for (auto component : ReleaseRecord::kComponents) {
        const std::string prefix = "zorv_" + std::string(component);
        EXPECT_EQ(beta.Member(prefix + "_vid") + "." + beta.Member(prefix + "_subvid"),
                  "9.9.5.0b" + std::string(component));
        EXPECT_EQ(beta.Member(prefix + "_key"), "") << "keys only come with getversion";
    }

    const auto install = Ask("EMA=ann@example.test;PSW=" + m_digest + ";VER=9.4.0;DSP=std;CMD=getversion");
    // Has to hold before front() is taken below.
    ASSERT_EQ(install.Items().size(), 1u);
    const auto record = install.Records().front();
    for (auto component : ReleaseRecord::kComponents) {
        const std::string c(component);
        EXPECT_EQ(record.Member("zorv_" + c + "_fileid"), "/9.4.0/" + c + ".dat");
        EXPECT_EQ(record.Member("zorv_" + c + "_vid"), "9");
        EXPECT_EQ(record.Member("zorv_" + c + "_subvid"), "9.4.0" + c);
        EXPECT_EQ(record.Member("zorv_" + c + "_key"), "key-9.4.0-" + c);
    }
    // Both the id and the dispatch must match: 9.4.0 exists, but not as "beta". No match is an
    // empty answer, not an error.
    EXPECT_TRUE(Ask("EMA=ann@example.test;PSW=" + m_digest + ";VER=9.4.0;DSP=beta;CMD=getversion").Empty());
    EXPECT_TRUE(Ask("EMA=ann@example.test;PSW=" + m_digest + ";VER=7.0;DSP=std;CMD=getversion").Empty());
}

// Names are grouped without regard to letter case, so "alpha" and "Alpha" form one group, and each
// group runs from the newest date to the oldest. The spelling of each entry is kept as it was
// published.
TEST_P(CommandEndpointTest, ModulesGroupedNewestFirstAndFilteredByDate)
{
    m_catalogue.AddModule({"beta", "release-3", "1.0", "2026-01-01", "p1", "[%instance%]\\m", "Folder"});
    m_catalogue.AddModule({"Alpha", "release-3", "1.0", "2026-01-05", "p2", "[%instance%]\\m", "Folder"});
    m_catalogue.AddModule({"alpha", "beta-3", "2.0", "2026-03-01", "p3", "[%instance%]\\m", "Folder"});
    m_catalogue.AddModule({"Alpha", "release-3", "1.1", "2026-02-01", "p4", "[%instance%]", "File"});

    const auto versions = [](const FlatReply& reply) {
        std::vector<std::string> list;
        for (const auto& record : reply.Records())
            list.push_back(record.Member("module_name") + " " + record.Member("module_ver"));
        return list;
    };
    const auto all = Ask("CMD=getmodules;EMA=ann@example.test;PSW=" + m_digest);
    EXPECT_EQ(versions(all), (std::vector<std::string>{"alpha 2.0", "Alpha 1.1", "Alpha 1.0", "beta 1.0"}));
    // Entry 1 is "Alpha 1.1", the one module published as a single file, so its members cannot be
    // mistaken for those of another entry.
    const auto file = all.Records()[1];
    EXPECT_EQ(file.Member("module_version_type"), "release-3");
    EXPECT_EQ(file.Member("module_dt"), "2026-02-01");
    EXPECT_EQ(file.Member("passphrase"), "p4");
    EXPECT_EQ(file.Member("module_location"), "[%instance%]");
    EXPECT_EQ(file.Member("file_or_folder"), "File");

    // The date is included: the module of 2026-02-01 stays and the one of 2026-03-01 drops out.
    EXPECT_EQ(versions(Ask("CMD=getmodulesbydate;EMA=ann@example.test;PSW=" + m_digest + ";TOD=2026-02-01")),
              (std::vector<std::string>{"Alpha 1.1", "Alpha 1.0", "beta 1.0"}));
    EXPECT_TRUE(Ask("CMD=getmodulesbydate;EMA=ann@example.test;PSW=" + m_digest + ";TOD=2025-12-31").Empty());
    // The date must be a real one written as YYYY-MM-DD. An empty TOD passes the check for missing
    // fields and still has to be refused here, as do month 13, missing zeros and a trailing
    // character.
    for (const std::string date : {"", "2026-2-1", "2026-13-01", "01.02.2026", "2026-02-01x"}) {
        const auto reply =
            Handle("CMD=getmodulesbydate;EMA=ann@example.test;PSW=" + m_digest + ";TOD=" + date);
        EXPECT_TRUE(reply.Refused) << date;
    }
}

TEST_P(CommandEndpointTest, PasswordRecoveryAndActivation)
{
    // Kept as exact text, because the reply for an unknown address is compared with it to the
    // byte.
    const std::string accepted = Handle("CMD=recoverpsw;EMA=ann@example.test").Json;
    EXPECT_EQ(FlatReply::FromText(protocol::FlattenReply(accepted)).Member("error"), "false");
    ASSERT_EQ(Mail().size(), 1u);
    // Unknown addresses get the same answer and no mail.
    EXPECT_EQ(Handle("CMD=recoverpsw;EMA=nobody@example.test").Json, accepted);
    ASSERT_EQ(Mail().size(), 1u);
    EXPECT_NE(test::ReadFile(Mail().front()).find("To: ann@example.test"), std::string::npos);

    const std::string code = CodeIn(Mail().front());
    const std::string fresh = AccountStore::PasswordDigest("new secret");
    // Returns the "error" member, so "true" means that the password was not changed.
    const auto setpsw = [&](const std::string& usr, const std::string& psw, const std::string& ema) {
        return Ask("USR=" + usr + ";PSW=" + psw + ";EMA=" + ema + ";CMD=setpsw").Member("error");
    };
    EXPECT_EQ(setpsw(code + "X", fresh, "ann@example.test"), "true");
    EXPECT_EQ(setpsw(code, fresh, "bob@example.test"), "true") << "a code works for its own account only";
    // A new password that does not have the form of a digest is turned down before the code is
    // used up; the next line still succeeds with the same code.
    EXPECT_EQ(setpsw(code, "not a digest", "ann@example.test"), "true");
    // The address is matched without blanks and letter case here too.
    EXPECT_EQ(setpsw(code, fresh, " ANN@example.test"), "false");

    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + fresh).Member("result"), "true");
    // The new password replaces the old one; the two are not valid side by side.
    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest).Member("result"), "false");
    EXPECT_EQ(setpsw(code, m_digest, "ann@example.test"), "true") << "a code works once";
    // The refused second use must have left the password alone. Had it been carried out, m_digest
    // would be valid again.
    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + fresh).Member("result"), "true");
}

TEST_P(CommandEndpointTest, ActivationCodesExpire)
{
    const std::string fresh = AccountStore::PasswordDigest("new secret");
    Handle("CMD=recoverpsw;EMA=ann@example.test");
    const std::string early = CodeIn(Mail().back());
    // One second before the end of its life the code still works.
    m_now += 3599;
    EXPECT_EQ(Ask("USR=" + early + ";PSW=" + fresh + ";EMA=ann@example.test;CMD=setpsw").Member("error"),
              "false");

    m_now += 10;
    Handle("CMD=recoverpsw;EMA=ann@example.test");
    const std::string late = CodeIn(Mail().back());
    // Makes sure that back() found the new mail. With the old code the next check would pass
    // because that code is used, not because one expired.
    ASSERT_NE(late, early);
    // At exactly 3600 seconds the code is already dead.
    m_now += 3600;
    EXPECT_EQ(Ask("USR=" + late + ";PSW=" + m_digest + ";EMA=ann@example.test;CMD=setpsw").Member("error"),
              "true");
    // The late code came with m_digest, so an accepted change would have made fresh invalid.
    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + fresh).Member("result"), "true");
}

TEST_P(CommandEndpointTest, HostileCommandTextsGetAnErrorReply)
{
    // The string that starts with 0xFF is built with its length, 4 bytes and 7 letters, because
    // the zero byte would otherwise end it.
    const std::vector<std::string> refused = {
        "",
        "CMD=",
        "cmd=verifyloader",                                      // keys are upper case
        "CMD=dropaccounts",                                      // unknown command
        "EMA=ann@example.test;PSW=" + m_digest,                  // no CMD
        "CMD=verifyuser;EMA=ann@example.test",                   // PSW missing
        "CMD=verifyuser;EMA=ann;x@example.test;PSW=" + m_digest, // ";" inside a value
        "CMD=verifyuser;CMD=getversions;EMA=a;PSW=b",            // a key twice
        "=x;CMD=verifyloader",                                   // a field without key
        "USR=;PSW=;CMD=setpsw",                                  // EMA missing
        std::string("\xff\xfe\x00\x01garbage", 11),
        std::string(20000, ';') + "CMD",
    };
    for (const auto& text : refused) {
        const auto reply = Handle(text);
        EXPECT_TRUE(reply.Refused) << text;
        // parse() throws on text that is not JSON, so even input that is not UTF-8 has to give a
        // well-formed reply with a non-empty error.
        const auto json = nlohmann::json::parse(reply.Json);
        EXPECT_FALSE(json.at("error").get<std::string>().empty()) << text;
    }

    // "=" inside a value is part of the value: a wrong password, not a malformed command.
    const auto equals = Handle("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest + "=");
    // The value only fails as a password, so the answer is the regular one and Refused stays
    // false.
    EXPECT_FALSE(equals.Refused);
    EXPECT_EQ(nlohmann::json::parse(equals.Json).at("result"), "false");
    // A very long value is still a well-formed one and is answered like an unknown account.
    const auto huge = Handle("CMD=verifyuser;EMA=" + std::string(60000, 'a') + ";PSW=x");
    EXPECT_EQ(nlohmann::json::parse(huge.Json).at("result"), "false");
    EXPECT_EQ(nlohmann::json::parse(Handle("CMD=VerifyLoader;").Json).at("version"), "1");
}

// Failures past the free ones block the account from that address for a wait that doubles;
// meanwhile even the right credentials from there are not accepted. The refusal says so and gives the wait: a
// log-on or a catalogue in a reply that is no answer (the installer shows the text), an activation in
// setpsw's own refusal.
TEST_P(CommandEndpointTest, RepeatedFailuresBlockTheAccountForAGrowingWait)
{
    m_catalogue.AddModule({"snippets", "release-3", "1.0", "2026-01-20", "p", "[%instance%]", "Folder"});
    const std::string wrong = AccountStore::PasswordDigest("guess");
    // One way of presenting credentials: a command that fails, one that succeeds, and how to tell
    // success from the reply. Right is a function because setpsw needs a fresh code from a new
    // mail each time.
    struct Case
    {
        std::string Name;
        std::string Wrong;
        std::function<std::string()> Right;
        std::function<bool(const FlatReply&)> Accepted;
        bool Answered; // the refusal is a JSON object that the installer reads
    };
    const std::vector<Case> cases = {
        {"verifyuser", "CMD=verifyuser;EMA=Ann@example.test;PSW=" + wrong,
         [&] { return "CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest; },
         [](const FlatReply& reply) { return reply.Member("result") == "true"; }, false},
        {"getmodules", "CMD=getmodules;EMA=ann@example.test;PSW=" + wrong,
         [&] { return "CMD=getmodules;EMA=ann@example.test;PSW=" + m_digest; },
         [](const FlatReply& reply) { return !reply.Records().empty(); }, false},
        {"setpsw", "USR=WRONGCODE;PSW=" + wrong + ";EMA=ann@example.test;CMD=setpsw",
         [&] {
             Handle("CMD=recoverpsw;EMA=ann@example.test");
             return "USR=" + CodeIn(Mail().back()) + ";PSW=" + m_digest + ";EMA=ann@example.test;CMD=setpsw";
         },
         [](const FlatReply& reply) { return reply.Member("error") == "false"; }, true},
    };
    const auto& backoff = m_limits.PerAccountFromAddress;
    std::string refusal;
    for (const auto& c : cases) {
        // Sends a command that has to be refused and checks the wait in both the text and
        // RetryAfter. It returns true if the reply counts as a refusal, so the caller can name the
        // stage that went wrong.
        const auto blocked = [&](const std::string& text, int64_t wait) {
            const auto reply = Handle(text);
            const std::string said = "too many attempts, wait " + std::to_string(wait) + " s";
            // Just the first wait is kept, since the text contains the seconds and the unknown
            // account below is compared at the same stage.
            if (c.Name == "verifyuser" && wait == backoff.FirstDelaySeconds)
                refusal = reply.Json; // ann's first refusal, to compare with an unknown account's
            EXPECT_EQ(reply.RetryAfter, wait) << c.Name;
            if (c.Answered) {
                const auto read = FlatReply::FromText(protocol::FlattenReply(reply.Json));
                EXPECT_EQ(read.Member("error"), said) << c.Name;
                return reply.Refused && !c.Accepted(read);
            }
            // This refusal is a JSON string, not an object. FlattenReply throws ReplyError on it,
            // so it cannot be taken for an empty catalogue or a wrong password.
            EXPECT_EQ(reply.Json, nlohmann::json(said).dump()) << c.Name;
            EXPECT_THROW(protocol::FlattenReply(reply.Json), ReplyError) << c.Name;
            return reply.Refused;
        };
        m_now += 86400; // the previous case is forgotten
        // Runs once more than there are free failures, and even that last attempt is checked and
        // answered. The wait starts after it: with 5 free failures, the sixth causes the block and
        // the seventh attempt meets it.
        for (int i = 0; i <= backoff.FreeFailures; ++i) {
            const auto reply = Handle(c.Wrong);
            EXPECT_FALSE(reply.Refused) << c.Name << " " << i;
            EXPECT_FALSE(c.Accepted(FlatReply::FromText(protocol::FlattenReply(reply.Json)))) << c.Name;
        }
        // For setpsw this asks for the code while the account is already blocked; requests for a
        // mail are counted apart from failed activations.
        const std::string right = c.Right();
        EXPECT_TRUE(blocked(right, backoff.FirstDelaySeconds)) << c.Name;
        m_now += backoff.FirstDelaySeconds - 1;
        // The earlier refusal did not start the wait again: of the first delay just one second is
        // left.
        EXPECT_TRUE(blocked(right, 1)) << c.Name;
        m_now += 1;
        // The wait ends with the old count still in place, so a single further failure brings the
        // next, doubled wait at once.
        EXPECT_FALSE(Handle(c.Wrong).Refused) << c.Name << ": one more try after the wait";
        m_now += 2 * backoff.FirstDelaySeconds - 1;
        EXPECT_TRUE(blocked(right, 1)) << c.Name << ": the second wait is twice as long";
        m_now += 1;
        EXPECT_TRUE(c.Accepted(Ask(right))) << c.Name;

        // The success cleared the account's count: the free failures are free again.
        for (int i = 0; i < backoff.FreeFailures; ++i)
            EXPECT_FALSE(Handle(c.Wrong).Refused) << c.Name << " " << i;
        // Needs a new command from Right(), because the code of the first success is used up. That
        // makes two mails for the account in this case, within the hourly quota of three.
        EXPECT_TRUE(c.Accepted(Ask(c.Right()))) << c.Name;
    }

    // Unknown addresses are blocked alike: a refusal does not tell that an account exists.
    for (int i = 0; i <= backoff.FreeFailures; ++i)
        Handle("CMD=verifyuser;EMA=nobody@example.test;PSW=" + wrong);
    // The texts are equal because both accounts are at their first wait; the clock has not moved
    // since the failures.
    EXPECT_EQ(Handle("CMD=verifyuser;EMA=nobody@example.test;PSW=" + wrong).Json, refusal);
    ASSERT_FALSE(m_log.empty());
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the line and leaves the rest open.
    EXPECT_EQ(
        m_log.back().rfind(
            "throttle logon-account-address nobody@example.test from 198.51.100.7: refused after 6 failures",
            0),
        0u)
        << m_log.back();
}

// Guesses from one address make that address wait for the account, never its owner elsewhere;
// the owner's log-on clears nothing of the guesser's.
TEST_P(CommandEndpointTest, GuessesFromOneAddressNeverRefuseTheOwnerElsewhere)
{
    const std::string guesser = "203.0.113.66";
    const std::string owner = "198.51.100.7";
    const std::string wrong =
        "CMD=verifyuser;EMA=ann@example.test;PSW=" + AccountStore::PasswordDigest("guess");
    const std::string right = "CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest;
    const auto& backoff = m_limits.PerAccountFromAddress;
    // One failure past the free ones, so the block for this account and address is in force.
    for (int i = 0; i <= backoff.FreeFailures; ++i)
        ASSERT_FALSE(Handle(wrong, guesser).Refused) << i;

    // The owner logs on while the guesser is blocked. If this success cleared the count of the
    // whole account, the refusal expected next would not come.
    EXPECT_EQ(Ask(right, owner).Member("result"), "true");
    const auto refused = Handle(right, guesser);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.RetryAfter, backoff.FirstDelaySeconds);
    m_now += backoff.FirstDelaySeconds;
    // Once the wait is over, the right password is accepted from the guesser's address as well:
    // the block ends by time alone.
    EXPECT_EQ(Ask(right, guesser).Member("result"), "true");
}

// Guessing spread over many addresses, each too slow to be refused alone, makes the account wait
// for everyone once its budget for the hour is spent; the hour slides with the clock.
TEST_P(CommandEndpointTest, GuessesSpreadOverManyAddressesMakeTheAccountWaitForEveryone)
{
    const auto& overall = m_limits.PerAccountOverall;
    const std::string wrong =
        "CMD=verifyuser;EMA=ann@example.test;PSW=" + AccountStore::PasswordDigest("guess");
    const std::string right = "CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest;
    const auto from = [](int i) {
        return "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
    };
    constexpr int64_t kApart = 30;
    // The first failure must still count when the last one comes, or the budget would never be
    // overspent and the test would prove nothing.
    ASSERT_LT(kApart * (overall.FreeFailures + 1), overall.ForgetAfterSeconds) << "all within the hour";
    const int64_t first = m_now;
    int sent = 0;
    // Takes a new address each time, so no address collects more than one failure here and just
    // the count over all addresses can refuse.
    const auto guess = [&] {
        EXPECT_FALSE(Handle(wrong, from(sent)).Refused) << sent;
        ++sent;
    };
    while (sent < overall.FreeFailures) {
        guess();
        m_now += kApart;
    }
    // This success does not clear the budget either: the single guess that follows is enough to
    // overspend it.
    EXPECT_EQ(Ask(right, "192.0.2.1").Member("result"), "true") << "the budget is not spent yet";

    guess();
    // Tries two addresses without failures and one that has guessed. All get the full first delay,
    // which also shows that the refusals themselves do not lengthen the wait.
    for (const std::string& client : std::vector<std::string>{"192.0.2.1", "192.0.2.2", from(0)}) {
        const auto reply = Handle(right, client);
        EXPECT_TRUE(reply.Refused) << client;
        EXPECT_EQ(reply.RetryAfter, overall.FirstDelaySeconds) << client;
    }
    EXPECT_EQ(m_log.back(), "throttle logon-account ann@example.test: refused after " +
                                std::to_string(overall.FreeFailures + 1) + " failures from all addresses, " +
                                std::to_string(overall.FirstDelaySeconds) + " s to wait");
    m_now += overall.FirstDelaySeconds;
    EXPECT_EQ(Ask(right, "192.0.2.2").Member("result"), "true");

    // The two oldest failures leave the hour, the others still count: one more failure fits in
    // the budget, the next is the first past it again.
    m_now = first + overall.ForgetAfterSeconds + kApart;
    // Two of the FreeFailures + 1 failures are gone, the second of them exactly ForgetAfterSeconds
    // old. This guess brings the count back to FreeFailures, which is still within the budget, and
    // the next one exceeds it by one.
    guess();
    EXPECT_EQ(Ask(right, "192.0.2.3").Member("result"), "true");
    guess();
    const auto again = Handle(right, "192.0.2.3");
    EXPECT_TRUE(again.Refused);
    // The wait depends on how far the count is past the budget now, so it is the first delay again
    // and not a doubled one.
    EXPECT_EQ(again.RetryAfter, overall.FirstDelaySeconds);
}

// Right passwords sent at once for one account are all answered, also with wrong ones in flight
// beside them: an attempt counts only once it has failed.
TEST_P(CommandEndpointTest, ParallelRightPasswordsAreAllAnswered)
{
    constexpr int kRight = 50;
    constexpr int kWrong = 4; // fewer than the free failures
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<std::string> replies(kRight + kWrong);
    std::vector<std::thread> threads;
    std::latch start(kRight + kWrong);
    for (int i = 0; i < kRight + kWrong; ++i) {
        threads.emplace_back([&, i] {
            // The digest is worked out ahead of the latch, so that the threads reach the endpoint
            // as close together as possible.
            const std::string digest = i < kRight ? m_digest : AccountStore::PasswordDigest("guess");
            start.arrive_and_wait();
            replies[static_cast<size_t>(i)] =
                Handle("CMD=verifyuser;EMA=ann@example.test;PSW=" + digest).Json;
        });
    }
    for (auto& thread : threads)
        thread.join();
    const std::string granted = protocol::VerifyUserReply{true}.Json();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), granted), kRight);
    // The wrong ones are answered as wrong and not refused, because their number stays below the
    // free failures.
    EXPECT_EQ(std::count(replies.begin(), replies.end(), protocol::VerifyUserReply{false}.Json()), kWrong);

    // The same password sent at once is one guess: none of them waits for a turn, so none is
    // refused even when no wait is allowed at all.
    Throttle::Limits impatient;
    // With no time allowed for waiting, an attempt that had to queue behind another one would be
    // refused at once and would show in the count below.
    impatient.TurnWaitMilliseconds = 0;
    Throttle throttle(
        *m_database, impatient, [this] { return m_now; }, nullptr);
    // Uses the same stores and database as the fixture's endpoint; just the throttle differs. The
    // client address is new, so the four failures above do not count against it.
    CommandEndpoint endpoint(m_accounts, m_catalogue, m_outbox, throttle);
    std::atomic<int> answered = 0;
    // A latch can be used only once, so the second round needs its own.
    std::latch again(kRight);
    threads.clear();
    for (int i = 0; i < kRight; ++i) {
        threads.emplace_back([&] {
            again.arrive_and_wait();
            const auto reply =
                endpoint.Handle("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest, "192.0.2.9");
            answered += reply.Json == granted ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answered, kRight);
}

// Guesses sent at once cannot outrun the count: no more are checked than failures are free, the
// rest wait their turn and are then refused.
TEST_P(CommandEndpointTest, ParallelGuessesAreCheckedNoFasterThanCounted)
{
    constexpr int kGuesses = 24;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    std::latch start(kGuesses);
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([&, i] {
            // Each guess must be a different password, since the same password sent at once counts
            // as a single guess.
            const std::string guess = AccountStore::PasswordDigest("guess " + std::to_string(i));
            start.arrive_and_wait();
            refused += Handle("CMD=verifyuser;EMA=ann@example.test;PSW=" + guess).Refused ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // With 5 free failures, 6 of the 24 guesses are checked and 18 are refused. The clock stands
    // still, so the wait cannot run out during the test.
    EXPECT_EQ(refused, kGuesses - m_limits.PerAccountFromAddress.FreeFailures - 1);
}

// What is counted is failures with their time: attempts that never learnt their outcome (the
// database went away, the process was killed) count nothing, and right passwords coming every
// second never keep an address locked.
TEST_P(CommandEndpointTest, OnlyFailuresCountAndTheirWindowEnds)
{
    const std::string office = "198.51.100.7";
    // Each attempt is begun and then dropped at the end of its round without an outcome. Twice the
    // free number would lock the address if merely beginning an attempt counted.
    for (int i = 0; i < 2 * m_limits.PerAddress.FreeFailures; ++i)
        auto abandoned = m_throttle.Begin(Throttle::Check::Logon, "ann@example.test", office, m_digest);
    EXPECT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest, office).Member("result"), "true");

    // One failure past the address's free ones: the address waits 15 s, then right passwords every
    // second are answered, and an hour after the failures they are forgotten.
    const auto& backoff = m_limits.PerAddress;
    // Uses a different account for each failure, so the limit of the address is reached and not
    // that of an account.
    for (int i = 0; i <= backoff.FreeFailures; ++i)
        Handle("CMD=verifyuser;EMA=user" + std::to_string(i) + "@example.test;PSW=" + m_digest, office);
    const int64_t failedAt = m_now;
    int refused = 0;
    // Goes second by second through the whole hour. The refusals must all lie within the first
    // delay: with 15 s these are seconds 0 to 14, and second 15 is answered.
    for (; m_now <= failedAt + backoff.ForgetAfterSeconds; ++m_now) {
        const auto reply = Handle(
            "CMD=verifyuser;EMA=bob@example.test;PSW=" + AccountStore::PasswordDigest("bob's"), office);
        if (reply.Refused) {
            ++refused;
            EXPECT_LT(m_now, failedAt + backoff.FirstDelaySeconds);
        }
    }
    // An exact count: more would mean that the right passwords prolonged the wait, fewer that it
    // ended early.
    EXPECT_EQ(refused, backoff.FirstDelaySeconds);
    // The clock is now past the window, so the full number of free failures is available again.
    for (int i = 0; i < backoff.FreeFailures; ++i) {
        EXPECT_FALSE(
            Handle("CMD=verifyuser;EMA=user" + std::to_string(i) + "@example.test;PSW=" + m_digest, office)
                .Refused)
            << i;
    }
}

// Failures are also counted by address over all accounts, which catches one password tried on many
// accounts, where no single account sees more than one failure.
TEST_P(CommandEndpointTest, AddressLimitSpansAccounts)
{
    const auto& backoff = m_limits.PerAddress;
    const std::string busy = "198.51.100.7";
    const std::string bob =
        "CMD=verifyuser;EMA=bob@example.test;PSW=" + AccountStore::PasswordDigest("bob's");
    // Log-ons that succeed cost the address nothing.
    for (int i = 0; i < backoff.FreeFailures + 5; ++i)
        ASSERT_EQ(Ask("CMD=verifyuser;EMA=ann@example.test;PSW=" + m_digest, busy).Member("result"), "true");
    // One password tried on many accounts, each failing once only.
    for (int i = 0; i <= backoff.FreeFailures; ++i) {
        const auto reply =
            Handle("CMD=verifyuser;EMA=user" + std::to_string(i) + "@example.test;PSW=" + m_digest, busy);
        EXPECT_FALSE(reply.Refused) << i;
    }
    // The right password of an account without any failure is refused, because the wait belongs to
    // the address.
    EXPECT_TRUE(Handle(bob, busy).Refused);
    EXPECT_EQ(Ask(bob, "203.0.113.9").Member("result"), "true") << "other addresses are not affected";
    m_now += backoff.FirstDelaySeconds;
    EXPECT_EQ(Ask(bob, busy).Member("result"), "true");
    // Searches the whole log, so the line may stand anywhere in it.
    EXPECT_NE(std::find(m_log.begin(), m_log.end(),
                        "throttle logon-address 198.51.100.7: refused after " +
                            std::to_string(backoff.FreeFailures + 1) + " failures, " +
                            std::to_string(backoff.FirstDelaySeconds) + " s to wait"),
              m_log.end());
}

// Past the quota the answer stays the same, so neither the flood nor the reply tells whether
// the account exists; only the mail stays away.
TEST_P(CommandEndpointTest, RecoveryMailQuota)
{
    // The reply for an unknown account is the pattern; each later reply must equal it, whether a
    // mail goes out or not.
    const std::string accepted = Handle("CMD=recoverpsw;EMA=nobody@example.test").Json;
    // Advance is counted from the step before, and Mailed says whether this step may add a mail.
    struct Step
    {
        int64_t Advance;
        std::string Client;
        std::string Email;
        bool Mailed;
    };
    // The steps fall at seconds 0, 10, 20, 30, 30, 3599 and 3600. At 3600 the mail of second 0
    // leaves the window and two remain. The requests turned down at 30 and 3599 must not count
    // themselves, or the last step would get no mail.
    const std::vector<Step> steps = {
        {0, "192.0.2.1", "ann@example.test", true},
        {10, "192.0.2.1", "ann@example.test", true},
        {10, "192.0.2.2", " ANN@example.test", true},
        {10, "192.0.2.2", "ann@example.test", false}, // three per account per hour, whoever asks
        {0, "192.0.2.2", "bob@example.test", true},
        {3569, "192.0.2.1", "ann@example.test", false},
        {1, "192.0.2.1", "ann@example.test", true}, // the first mail is an hour old
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        m_now += step.Advance;
        // Counted anew at each step, so a failed step does not upset the ones after it.
        const size_t before = Mail().size();
        EXPECT_EQ(Handle("CMD=recoverpsw;EMA=" + step.Email, step.Client).Json, accepted) << i;
        EXPECT_EQ(Mail().size(), before + (step.Mailed ? 1 : 0)) << i;
    }

    // Per address: many addresses asked for from one client.
    const std::string flooder = "192.0.2.66";
    // These accounts do not exist and get no mail, yet each request uses up the address's quota.
    // If they did not count, the quota would tell which accounts exist.
    for (int i = 0; i < m_limits.MailsPerAddress.Count; ++i)
        Handle("CMD=recoverpsw;EMA=user" + std::to_string(i) + "@example.test", flooder);
    const size_t before = Mail().size();
    EXPECT_EQ(Handle("CMD=recoverpsw;EMA=bob@example.test", flooder).Json, accepted);
    EXPECT_EQ(Mail().size(), before);
    // Bob's own quota has room, so it was the address that held the mail back before.
    Handle("CMD=recoverpsw;EMA=bob@example.test", "192.0.2.67");
    EXPECT_EQ(Mail().size(), before + 1);

    // Compares the complete log: each withheld mail leaves one line, and the requests for unknown
    // accounts leave none.
    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "throttle mail-account ann@example.test: no mail, 3 asked for within 3600 s",
                         "throttle mail-account ann@example.test: no mail, 3 asked for within 3600 s",
                         "throttle mail-address 192.0.2.66: no mail, 10 asked for within 3600 s"}));
}

TEST_P(CommandEndpointTest, OnlyTheNewestCodesActivate)
{
    // Issued before all of ann's codes, so it would be the first to go if the limit on open codes
    // were shared between accounts.
    const auto bobs = m_accounts.IssueActivationCode("bob@example.test");
    std::vector<std::string> codes;
    // Asks the store directly, since the endpoint would send just three mails to one account
    // within the hour.
    for (int i = 0; i < 4; ++i)
        codes.push_back(*m_accounts.IssueActivationCode("ann@example.test"));
    const auto setpsw = [&](const std::string& code, const std::string& email) {
        return Ask("USR=" + code + ";PSW=" + m_digest + ";EMA=" + email + ";CMD=setpsw").Member("error");
    };
    EXPECT_EQ(setpsw(codes[0], "ann@example.test"), "true") << "the fourth code made the first useless";
    // The second of four codes still works, so the three newest stay valid side by side.
    EXPECT_EQ(setpsw(codes[1], "ann@example.test"), "false");
    EXPECT_EQ(setpsw(*bobs, "bob@example.test"), "false") << "other accounts keep theirs";
}

// Runs each test above once for every back end; without this line the parameterised tests have no
// instances.
INSTANTIATE_TEST_SUITE_P(Backends, CommandEndpointTest, test::kBackends, test::BackendName);

} // namespace
} // namespace zorvane::service
