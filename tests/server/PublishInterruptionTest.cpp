// Publishing killed at any moment leaves the old state or the new one, never half of it, and
// publishing again afterwards works. The real program is killed, at named points of the publish
// (the fault hook) and at random moments.
#include "CatalogueStore.h"
#include "PackageParts.h"
#include "PackagePublisher.h"
#include "PublishStaging.h"
#include "ServiceDatabase.h"
#include "ServiceProgram.h"

#include "protocol/PackageCipher.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <random>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using protocol::PackageCipher;
using test::TempFolder;
using Files = std::map<std::string, std::string>; // relative path -> content, or its fingerprint

std::string Noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// With `fingerprints`, a file's size and hash stand for its content, so that a difference reads well.
Files FilesBelow(const fs::path& folder, bool fingerprints = true)
{
    Files files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string content = test::ReadFile(entry.path());
        files[entry.path().lexically_relative(folder).generic_string()] =
            fingerprints ? std::to_string(content.size()) + " bytes, hash " +
                               std::to_string(std::hash<std::string>{}(content))
                         : content;
    }
    return files;
}

// What the test publishes over a data folder that already holds release 1.0 and module 1.0.
struct Publication
{
    std::string Name;
    std::vector<std::string> Arguments; // after --data
    std::vector<std::string> Targets;   // the folders it adds below the download area
};

const Publication kRelease{"release 2.0",
                           {"publish", "release", "--id", "2.0", "--date", "2026-02-01", "--type",
                            "Release-3", "--dispatch", "std", "--bin-version", "2.0", "--lib-version", "2.1"},
                           {"_bin/2/0/2.0", "_libs/2/1/2.0"}};
const Publication kModule{"module 2.0",
                          {"publish", "module", "--name", "snippets", "--version", "2.0", "--type",
                           "release-3", "--date", "2026-02-01", "--location", "m", "--kind", "Folder"},
                          {"_package/snippets/v2.0"}};

class PublishInterruptionTest : public ::testing::Test
{
protected:
    PublishInterruptionTest()
    {
        // Several parts per package, so that a kill can fall between two of them.
        for (const std::string name : {"bin", "comp", "lib", "xampp", "module", "bin2", "lib2", "module2"}) {
            m_sources.Write(name + "/readme.txt", name + "\r\n");
            m_sources.Write(name + "/data.bin",
                            Noise(20000, static_cast<uint32_t>(name.size() * 7 + name[0])));
        }
        MakeOld();
    }

    // A fresh data folder with release 1.0 and module 1.0.
    void MakeOld()
    {
        m_dataFolder = std::make_unique<TempFolder>("zorvane-publish-data");
        ServiceDatabase database(ServiceDatabase::FileIn(m_dataFolder->Path()));
        CatalogueStore catalogue(database);
        PackagePublisher publisher(m_dataFolder->Path(), catalogue, kPartSize);
        using Source = PackagePublisher::ComponentSource;
        PackagePublisher::ReleaseRequest old{"1.0", "2026-01-01", "Release-3", "std", {}, "1.0"};
        old.Components = {Source{SourceOf("bin"), "1.0"}, Source{SourceOf("comp"), "1.0"},
                          Source{SourceOf("lib"), "1.0"}, Source{SourceOf("xampp"), "1.0"}};
        m_old = publisher.PublishRelease(old);
        publisher.PublishModule(
            {"snippets", "1.0", "release-3", "2026-01-01", "m", "Folder", SourceOf("module")});
        m_oldFiles = FilesBelow(Area());
    }

    fs::path SourceOf(const std::string& name) const { return m_sources.Path() / name; }
    const TempFolder& Data() const { return *m_dataFolder; }
    fs::path Area() const { return PackagePublisher::DownloadArea(Data().Path()); }

    test::ServiceRun Publish(const Publication& publication, const std::string& fault = "",
                             std::optional<std::chrono::microseconds> killAfter = std::nullopt) const
    {
        std::vector<std::string> arguments(publication.Arguments.begin(), publication.Arguments.begin() + 2);
        arguments.insert(arguments.end(),
                         {"--data", Data().Path().string(), "--part-size", std::to_string(kPartSize)});
        arguments.insert(arguments.end(), publication.Arguments.begin() + 2, publication.Arguments.end());
        if (&publication == &kRelease)
            arguments.insert(arguments.end(),
                             {"--bin", SourceOf("bin2").string(), "--lib", SourceOf("lib2").string()});
        else
            arguments.push_back(SourceOf("module2").string());
        return test::RunService(arguments, fault, killAfter);
    }

    // Whether the catalogue holds the publication, asked as the server would: a fresh connection.
    bool Recorded(const Publication& publication) const
    {
        ServiceDatabase database(ServiceDatabase::FileIn(Data().Path()));
        CatalogueStore catalogue(database);
        return &publication == &kRelease ? catalogue.Release("2.0").has_value()
                                         : catalogue.HasModule("snippets", "2.0");
    }

    std::vector<std::string> StagingLeft() const
    {
        std::vector<std::string> names;
        if (!fs::exists(Data().Path() / ".publishing"))
            return names; // killed before it got so far
        for (const auto& entry : fs::directory_iterator(Data().Path() / ".publishing")) {
            if (entry.is_directory())
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    void Repair() const
    {
        ServiceDatabase database(ServiceDatabase::FileIn(Data().Path()));
        PublishStaging::RepairIfIdle(Data().Path(), CatalogueStore(database));
    }

    static Files Entries(const fs::path& folder, const std::string& stem, const std::string& keyText)
    {
        return test::ZipEntries(test::JoinAndDecipher(folder, stem, keyText));
    }
    Files SourceEntries(const std::string& name) const { return FilesBelow(SourceOf(name), false); }

    // The new state: recorded, every new package deciphers to its source, the old files are
    // untouched and nothing else lies in the download area.
    void ExpectPublished(const Publication& publication) const
    {
        ServiceDatabase database(ServiceDatabase::FileIn(Data().Path()));
        CatalogueStore catalogue(database);
        if (&publication == &kRelease) {
            const auto release = catalogue.Release("2.0");
            ASSERT_TRUE(release);
            const auto& bin = release->Components[0];
            const auto& lib = release->Components[2];
            EXPECT_EQ(Entries(Area() / "_bin/2/0/2.0", "bin", PackageCipher::KeyText(bin.Key, "2")),
                      SourceEntries("bin2"));
            EXPECT_EQ(Entries(Area() / "_libs/2/1/2.0", "lib", PackageCipher::KeyText(lib.Key, "2")),
                      SourceEntries("lib2"));
            for (size_t c : {1u, 3u}) {
                EXPECT_EQ(release->Components[c].FileId, m_old.Components[c].FileId);
                EXPECT_EQ(release->Components[c].Key, m_old.Components[c].Key);
            }
        } else {
            const auto modules = catalogue.Modules();
            const auto module = std::find_if(modules.begin(), modules.end(),
                                             [](const ModuleRecord& m) { return m.Version == "2.0"; });
            ASSERT_NE(module, modules.end());
            EXPECT_EQ(Entries(Area() / "_package/snippets/v2.0", "snippets",
                              PackageCipher::KeyText(module->Passphrase, "2.0")),
                      SourceEntries("module2"));
        }
        Files expected = m_oldFiles;
        for (const auto& target : publication.Targets) {
            for (const auto& [name, content] : FilesBelow(Area() / target))
                expected[target + "/" + name] = content;
        }
        EXPECT_EQ(FilesBelow(Area()), expected);
    }

    // Old or new, never half; whatever the kill left is gone once repaired; then publishing again
    // completes (or is refused when the first one got through). Gives whether it was new.
    bool ExpectOldOrNewThenRepublish(const Publication& publication)
    {
        const bool published = Recorded(publication);
        if (published) {
            ExpectPublished(publication);
        } else {
            // Folders moved into place before the kill are named by no record; the old files
            // are untouched either way.
            for (const auto& [name, content] : FilesBelow(Area())) {
                const bool old = m_oldFiles.count(name) && m_oldFiles.at(name) == content;
                bool orphan = false;
                for (const auto& target : publication.Targets)
                    orphan = orphan || name.starts_with(target + "/");
                EXPECT_TRUE(old || orphan) << name;
            }
        }
        Repair();
        EXPECT_EQ(StagingLeft(), std::vector<std::string>{});
        if (!published) {
            EXPECT_EQ(FilesBelow(Area()), m_oldFiles);
        }

        const auto again = Publish(publication);
        if (published) {
            // Publishing what is published is refused, as it always was, and changes nothing.
            EXPECT_EQ(again.Status, 1);
            EXPECT_NE(again.Err.find("exists already"), std::string::npos) << again.Err;
        } else {
            EXPECT_EQ(again.Status, 0) << again.Err;
        }
        ExpectPublished(publication);
        EXPECT_EQ(StagingLeft(), std::vector<std::string>{});
        return published;
    }

    static constexpr uint64_t kPartSize = 4096;
    TempFolder m_sources{"zorvane-publish-sources"};
    std::unique_ptr<TempFolder> m_dataFolder;
    ReleaseRecord m_old;
    Files m_oldFiles;
};

struct KillCase
{
    const Publication* What;
    std::string Fault;
    bool New; // whether the kill falls after the moment of publishing
};

void PrintTo(const KillCase& point, std::ostream* out)
{
    *out << point.What->Name << " killed at " << point.Fault;
}

class PublishKilledAtTest : public PublishInterruptionTest, public ::testing::WithParamInterface<KillCase>
{};

TEST_P(PublishKilledAtTest, LeavesOldOrNewAndPublishesAgain)
{
    const auto& point = GetParam();
    const auto run = Publish(*point.What, point.Fault);
    ASSERT_TRUE(run.Killed) << point.Fault << " not reached: " << run.Err;
    EXPECT_EQ(ExpectOldOrNewThenRepublish(*point.What), point.New) << point.Fault;
}

// The points in publishing order: the release's two packages are moved into place one by one.
INSTANTIATE_TEST_SUITE_P(
    Points, PublishKilledAtTest,
    ::testing::Values(KillCase{&kRelease, "part:3", false}, KillCase{&kRelease, "part:9", false},
                      KillCase{&kRelease, "staged", false}, KillCase{&kRelease, "intent", false},
                      KillCase{&kRelease, "moved:1", false}, KillCase{&kRelease, "moved:2", false},
                      KillCase{&kRelease, "committed", true}, KillCase{&kModule, "moved:1", false},
                      KillCase{&kModule, "committed", true}),
    [](const auto& test) {
        std::string name = test.param.What->Name + "_" + test.param.Fault;
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Moments from a seeded generator over the time a whole publish takes, so that some fall in the
// middle of writing, some in the middle of moving and some after the end.
TEST_F(PublishInterruptionTest, KilledAtRandomMomentsLeavesOldOrNew)
{
    const auto start = std::chrono::steady_clock::now();
    const auto clean = Publish(kRelease);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(clean.Status, 0) << clean.Err;

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int64_t> moment(0, took.count() * 5 / 4);
    for (int round = 0; round < 8; ++round) {
        MakeOld();
        const std::chrono::microseconds after(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us");
        Publish(kRelease, "", after);
        ExpectOldOrNewThenRepublish(kRelease);
    }
}

// A write that fails, as on a full disk, ends the publish with the reason and leaves the old
// state at once, without a repair.
TEST_F(PublishInterruptionTest, FailedWriteLeavesTheOldStateAndSaysWhy)
{
    for (const auto* publication : {&kRelease, &kModule}) {
        for (const std::string fault : {"disk-full:1", "disk-full:5"}) {
            SCOPED_TRACE(publication->Name + " " + fault);
            MakeOld();
            const auto run = Publish(*publication, fault);
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Err.find("No space left on device"), std::string::npos) << run.Err;
            EXPECT_FALSE(Recorded(*publication));
            EXPECT_EQ(FilesBelow(Area()), m_oldFiles);
            EXPECT_EQ(StagingLeft(), std::vector<std::string>{});
            EXPECT_FALSE(ExpectOldOrNewThenRepublish(*publication));
        }
    }
}

// serve repairs at start too, before the first request.
TEST_F(PublishInterruptionTest, ServeStartTakesOutWhatAKilledPublishLeft)
{
    ASSERT_TRUE(Publish(kRelease, "moved:1").Killed);
    ASSERT_NE(FilesBelow(Area()), m_oldFiles);
    test::ChildProcess serve(ZORVANE_SERVICE_PATH,
                             {"serve", "--data", Data().Path().string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(serve.ReadLine().rfind("listening on https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(FilesBelow(Area()), m_oldFiles);
    EXPECT_EQ(StagingLeft(), std::vector<std::string>{});
}

} // namespace
} // namespace zorvane::service
