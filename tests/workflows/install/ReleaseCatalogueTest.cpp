/*
 * Checks how the service's answer to "getversions" becomes the list of releases on offer. JSON is
 * flattened and parsed into a FlatReply, from which ListReleases picks rows by type, generation
 * and two switches, noting its search in text lines. The last test follows the whole path, from
 * the account settings through a scripted service to the listing or an error.
 */
#include "install/ReleaseCatalogue.h"
#include "client/TDM.h"
#include "common/Errors.h"
#include "protocol/FlatReply.h"
#include "protocol/ReplyFlattening.h"
#include "session/Settings.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// FlatReply reads the flattened text and not JSON, hence the two steps.
FlatReply Reply(const std::string& json)
{
    return FlatReply::FromText(protocol::FlattenReply(json));
}

// The entries differ in type, number suffix and letter case. The patch-release 9.3 appears in no
// expected listing and leaves no line behind either.
const std::string kCatalogue = R"({"versions":[
 {"deploy_id":"9.5","deploy_date":"2026-12-01","zorv_bin_vid":"9","zorv_bin_subvid":"5","zorv_version_type":"Release-3","zorv_dispatch":"std"},
 {"deploy_id":"9.5b","zorv_version_type":"Beta-3"},
 {"deploy_id":"9.6p","zorv_version_type":"Pre-release-3"},
 {"deploy_id":"8.0","zorv_version_type":"Release-2"},
 {"deploy_id":"9.4","zorv_version_type":"release-3"},
 {"deploy_id":"9.3","zorv_version_type":"patch-release-3"}]})";

// Joins id and type, as in "9.5:Release", so one comparison covers selection, order and the type
// shown.
std::vector<std::string> Ids(const ReleaseCatalogue::Listing& listing)
{
    std::vector<std::string> ids;
    for (const auto& row : listing.Rows)
        ids.push_back(row.Id + ":" + row.Type);
    return ids;
}

TEST(ReleaseCatalogueTest, TypesGenerationsAndSwitches)
{
    struct Case
    {
        // Beta replaces the releases by the betas, while PreReleases adds 9.6p to either list. The
        // suffix is cut off and a pre-release is shown as "Release", but the case of "release-3"
        // is kept.
        bool Beta;
        bool PreReleases;
        std::vector<std::string> Expected;
    } cases[] = {
        {false, false, {"9.5:Release", "9.4:release"}},
        {false, true, {"9.5:Release", "9.6p:Release", "9.4:release"}},
        {true, false, {"9.5b:Beta"}},
        {true, true, {"9.5b:Beta", "9.6p:Release"}},
    };
    for (const auto& c : cases) {
        const auto listing = ReleaseCatalogue::ListReleases(Reply(kCatalogue), c.Beta, c.PreReleases);
        EXPECT_EQ(Ids(listing), c.Expected) << c.Beta << c.PreReleases;
        // The lines do not depend on the switches: 8.0 is reported in every row because its type
        // ends in -2 and not -3.
        EXPECT_EQ(listing.Lines, (std::vector<std::string>{"Searching for loadable versions -3",
                                                           "Release #8.0.. ignored:  Release-2"}));
        EXPECT_EQ(listing.OfferedRecords.size(), c.Expected.size());
    }
}

TEST(ReleaseCatalogueTest, RowFieldsAndMissingMembers)
{
    const auto listing = ReleaseCatalogue::ListReleases(Reply(kCatalogue), false, false);
    const auto& first = listing.Rows.at(0);
    EXPECT_EQ(first.Date, "2026-12-01");
    // Two members joined by a dot: "9" and "5" give "9.5". The entry has no members for comp, so
    // there only the dot is left.
    EXPECT_EQ(first.BinVersion, "9.5");
    EXPECT_EQ(first.CompVersion, ".");
    EXPECT_EQ(first.Dispatch, "std");
    // Without a list of versions not even the "Searching" line is written.
    EXPECT_TRUE(ReleaseCatalogue::ListReleases(Reply("{}"), false, false).Lines.empty());
}

TEST(ReleaseCatalogueTest, LoadAsksOnlyWithAnAccountAndListsTheOffered)
{
    test::TempFolder folder;
    test::ScriptedService service;
    test::ScriptedPrompter prompter;
    BufferLogSink sink;
    EventLog log(folder.Path(), &sink);
    Settings account;
    TDM dm(ServiceHosts(service.Base(), service.Base("/mirror/")), log, prompter,
           HttpOptions{service.CaFile().string()});

    // The settings have no account yet, so the result is empty and no command may reach the
    // service.
    EXPECT_FALSE(ReleaseCatalogue::LoadReleaseCatalogue(account, false, false, dm).has_value());
    EXPECT_TRUE(service.Commands().empty());

    account.AccountEmail = "ada@example.org";
    account.AccountPassword = "DIGEST";
    service.Reply("getversions", kCatalogue);
    const auto listing = ReleaseCatalogue::LoadReleaseCatalogue(account, false, false, dm);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(service.Commands().at(0).Command, "CMD=getversions;EMA=ada@example.org;PSW=DIGEST");
    EXPECT_EQ(listing->OfferedRecords.size(), 2u);
    EXPECT_EQ(Ids(*listing), (std::vector<std::string>{"9.5:Release", "9.4:release"}));

    service.Reply("getversions", "not json");
    // A reply that is not JSON raises an error, so it cannot be mistaken for the empty result of a
    // missing account.
    EXPECT_THROW(ReleaseCatalogue::LoadReleaseCatalogue(account, false, false, dm), ReplyError);
}

} // namespace
} // namespace zorvane
