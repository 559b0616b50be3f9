// Two real zorvane-cli processes on one installation: the second never works inside the first.
#include "cli/CliFixture.h"

#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "support/HelperPrograms.h"

#include <signal.h>

#include <chrono>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// An installation with the user's MySQL data, logged on, and a release whose server stack can be
// held in the middle of its download: the first installer then has the user's data aside.
class CliOverlapTest : public test::CliFixture
{
protected:
    // Publishes a real release from small trees, scripts the service's replies from it, then lays
    // down the user's installation. The hold on the server stack is set last and is in force when
    // each test begins.
    CliOverlapTest()
    {
        const fs::path trees = m_data.Path() / "trees";
        m_data.Write("trees/bin/zorvaneide", "ide");
        m_data.Write("trees/comp/components.txt", "comp");
        m_data.Write("trees/lib/_libs/zorvane.php", "<?php");
        m_data.Write("trees/xampp/xampp/php/php.ini", "ini");
        m_data.Write("trees/xampp/xampp/php/zorvane.ver", "folder=php82\r\n");
        // The package carries a data folder of its own. An install that left this one in place of
        // the user's would fail ExpectUserDataIntact.
        m_data.Write("trees/xampp/xampp/mysql/data/db1/t.frm", "package's own data");
        // Enough entries that unpacking them takes a moment a test can catch.
        for (int i = 0; i < 600; ++i)
            m_data.Write("trees/xampp/xampp/apache/conf/" + std::to_string(i) + ".conf",
                         std::string(512, 'c'));
        {
            // Database, catalogue and publisher live only in this block; the replies take what
            // they need from the record as text before it ends.
            service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
            service::CatalogueStore catalogue(database);
            service::PackagePublisher publisher(m_data.Path(), catalogue, 256);
            service::PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                              "std", {},           std::nullopt};
            using Source = service::PackagePublisher::ComponentSource;
            // The order matters: xampp is the fourth source and is read back below as
            // Components[3].
            release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                                  Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
            publisher.PublishRelease(release);
            const auto record = catalogue.Release("9.4");
            const auto& xampp = record->Components[3];
            m_service.Reply("getversions",
                            R"({"versions":[{"deploy_id":"9.4","deploy_date":"2026-12-01",)"
                            R"("zorv_xampp_vid":")" +
                                xampp.Vid + R"(","zorv_xampp_subvid":")" + xampp.SubVid +
                                R"(","zorv_version_type":"Release-3","zorv_dispatch":"std"}]})");
            // The full record comes from the catalogue, so what the installer is told to fetch is
            // what was just published.
            m_service.Reply("getversion",
                            protocol::GetVersionReply{{{record->Id, record->Date, record->Components,
                                                        record->Type, record->Dispatch}}}
                                .Json());
        }
        m_service.Reply("getmodules", R"({"modules":[]})");
        m_service.ServeFolder(m_data.Path());
        m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
        // One file in a database folder and one directly in data: both levels have to survive the
        // move aside and back.
        m_program.Write("xampp/mysql/data/mydb/users.ibd", kUserData);
        m_program.Write("xampp/mysql/data/ibdata1", "user's tablespace");
        // Matches the server stack's download path only, so other components still arrive. A test
        // that wants an unhindered install must call ReleaseDownloads first.
        m_service.HoldDownloads("/_xampp/");
    }

    // The first installer, held while it downloads the server stack with the user's data aside.
    Started StartHeldInstall(const std::string& components = "xampp")
    {
        Started first = StartCli("--yes install --components " + components, "-first");
        // Once a download is waiting, the installer stands still and the folders can be examined
        // without a race. These are EXPECT checks because gtest's fatal assertions need a function
        // returning void.
        EXPECT_TRUE(test::WaitUntil([this] { return m_service.WaitingDownloads() > 0; }));
        EXPECT_TRUE(fs::exists(Mysql() / "datasaved" / "mydb" / "users.ibd"));
        EXPECT_FALSE(fs::exists(Mysql() / "data"));
        return first;
    }

    // Checks the bytes of both user files and that datasaved is gone, since a copy left behind
    // would mean the move back was not finished.
    void ExpectUserDataIntact() const
    {
        EXPECT_EQ(test::ReadFile(Mysql() / "data" / "mydb" / "users.ibd"), kUserData);
        EXPECT_EQ(test::ReadFile(Mysql() / "data" / "ibdata1"), "user's tablespace");
        EXPECT_FALSE(fs::exists(Mysql() / "datasaved"));
    }

    fs::path Mysql() const { return m_program.Path() / "xampp" / "mysql"; }

    // The control bytes make the comparison cover binary content. A zero byte must not be added:
    // the text would end there when it is read through this pointer.
    static constexpr const char* kUserData = "the user's rows\x01\x02\x03";
    test::TempFolder m_data{"zorvane-overlap-service"};
};

TEST_F(CliOverlapTest, ASecondInstallerRefusesOrWaitsWhileTheFirstHasTheDataAside)
{
    Started first = StartHeldInstall();
    // The message names the holder's process id, so it has to be built after the first installer
    // has started.
    const std::string busy = "Another Zorvane installer is working on this installation (process " +
                             first.Process->PidText() + ").";

    for (const std::string arguments :
         {"check", "--yes install --components xampp", "--yes uninstall", "run"}) {
        SCOPED_TRACE(arguments);
        const Run second = Cli(arguments);
        EXPECT_EQ(second.Status, 3) << second.Err;
        EXPECT_NE(second.Err.find(busy), std::string::npos) << second.Err;
        // A refused command must not touch the data either: the folder set aside looks like the
        // remains of an interrupted install, and putting it back now would pull it from under the
        // first installer.
        EXPECT_TRUE(fs::exists(Mysql() / "datasaved" / "mydb" / "users.ibd"));
        EXPECT_FALSE(fs::exists(Mysql() / "data"));
    }
    // Reading takes no lock.
    EXPECT_EQ(Cli("releases").Status, 0);

    // With --wait the same busy message is printed, but the process stays alive instead of ending
    // with 3.
    Started waiting = StartCli("--wait check", "-waiting");
    EXPECT_TRUE(test::WaitUntil([&] { return Result(0, "-waiting").Err.find(busy) != std::string::npos; }));
    EXPECT_FALSE(waiting.Process->HasEnded());

    // The hold has to go before Finish, as the first installer cannot complete without its
    // download, and the waiting one cannot go on before the first has ended.
    m_service.ReleaseDownloads();
    const Run installed = Finish(first);
    EXPECT_EQ(installed.Status, 0) << installed.Out << installed.Err;
    EXPECT_TRUE(HasLine(installed.Out, "Release 9.4 installed (xampp)")) << installed.Out;
    const Run checked = Finish(waiting);
    // Only the output is compared: a check ends with the launch, and this installation received
    // the server stack but no IDE.
    EXPECT_NE(checked.Out.find("connection\tpassed"), std::string::npos) << checked.Out << checked.Err;
    ExpectUserDataIntact();
    // The package's php folder ends up as php82, the name given by the folder= line in its
    // zorvane.ver.
    EXPECT_EQ(test::ReadFile(m_program.Path() / "xampp" / "php82" / "php.ini"), "ini");
}

// kill -9 of the holder: the waiting installer goes on at once and puts the data back first,
// whether it checks or starts the IDE.
TEST_F(CliOverlapTest, AKilledHolderLetsTheWaitingOneRecoverTheData)
{
    for (const std::string waiter : {"--wait check", "--wait run"}) {
        SCOPED_TRACE(waiter);
        // Clears the top-level files named xampp.* that an earlier round may have left. The xampp
        // folder has no dot in its name, so it stays together with the user's data.
        for (const auto& entry : fs::directory_iterator(m_program.Path())) {
            if (entry.path().filename().string().starts_with("xampp."))
                fs::remove(entry.path());
        }
        m_service.HoldDownloads("/_xampp/");
        Started first = StartHeldInstall();
        Started waiting = StartCli(waiter, "-waiting");
        // The kill must come after the second process has begun to wait; otherwise it might find
        // the installation free and the handover would not be tested.
        EXPECT_TRUE(
            test::WaitUntil([&] { return Result(0, "-waiting").Err.find("Waiting") != std::string::npos; }));

        // SIGKILL cannot be caught, so the first installer has no chance to put the data back
        // itself and the recovery is left to the waiting one.
        ASSERT_EQ(::kill(first.Process->Pid(), SIGKILL), 0);
        EXPECT_EQ(first.Process->Wait(), -1);
        const Run resumed = Finish(waiting);
        EXPECT_NE(resumed.Err.find("MySQL data of an interrupted installation restored"), std::string::npos)
            << resumed.Out << resumed.Err;
        ExpectUserDataIntact();
        EXPECT_FALSE(fs::exists(Mysql() / "datasaved.journal"));
        // Released only now: the recovery above had to succeed while downloads were still held, so
        // it cannot depend on fetching anything.
        m_service.ReleaseDownloads();
    }
}

// Ctrl-C or SIGTERM during an install: the work stops at its next safe point, the data goes back,
// the command says so and ends with 130; the next install completes.
TEST_F(CliOverlapTest, AStopSignalPutsTheDataBackAndTheNextInstallCompletes)
{
    // HeldAt picks the moment of the stop. Held at /_xampp/, the data is already aside; held at
    // /_bin/, it has not been moved yet. Said is the whole expected output and names only the
    // component that was being fetched.
    const struct
    {
        const char* What;
        int Signal;
        const char* HeldAt;
        bool DataAside;
        const char* Said;
    } cases[] = {
        {"SIGINT while the data is aside", SIGINT, "/_xampp/", true,
         "Stopped: xampp was not installed; the files are as they were and the MySQL data is back in "
         "place. Run install again to resume.\n"},
        {"SIGTERM while the data is aside", SIGTERM, "/_xampp/", true,
         "Stopped: xampp was not installed; the files are as they were and the MySQL data is back in "
         "place. Run install again to resume.\n"},
        // No data was moved: none is spoken of.
        {"SIGINT while the binaries arrive", SIGINT, "/_bin/", false,
         "Stopped: bin was not installed; the files are as they were. Run install again to resume.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The round before ended with a complete install. Without this version file the next one
        // starts as if no binaries were installed; in the first round there may be nothing to
        // remove, which remove_all accepts.
        fs::remove_all(m_program.Path() / "release" / "zorvane.ver");
        m_service.HoldDownloads(c.HeldAt);
        Started first = StartCli("--yes install --components bin,xampp", "-stopped");
        ASSERT_TRUE(test::WaitUntil([this] { return m_service.WaitingDownloads() > 0; }));
        EXPECT_EQ(fs::exists(Mysql() / "datasaved"), c.DataAside);
        ASSERT_EQ(::kill(first.Process->Pid(), c.Signal), 0);
        // Finish comes before ReleaseDownloads, so the process has to end while its download is
        // still stuck instead of waiting for it.
        const Run stopped = Finish(first);
        m_service.ReleaseDownloads();
        // 130 is the shell's 128 + 2 for SIGINT; SIGTERM gives the same status here, not 143.
        EXPECT_EQ(stopped.Status, 130) << stopped.Err;
        EXPECT_EQ(stopped.Out, c.Said);
        ExpectUserDataIntact();
        EXPECT_FALSE(fs::exists(Mysql() / "datasaved.journal"));
        EXPECT_FALSE(fs::exists(m_program.Path() / ".zorvane-unpacking"));

        // Nothing is cleaned up in between: the stopped run must leave a state from which a plain
        // install succeeds.
        const Run resumed = Cli("--yes install --components bin,xampp");
        EXPECT_EQ(resumed.Status, 0) << resumed.Err;
        EXPECT_TRUE(HasLine(resumed.Out, "Release 9.4 installed (bin, xampp)")) << resumed.Out;
        EXPECT_EQ(test::ReadFile(m_program.Path() / "release" / "zorvaneide"), "ide");
        ExpectUserDataIntact();
    }
}

// The same while the server stack is unpacked into its hidden staging folder: nothing of it is
// moved into place, the staging folder goes, the data comes back.
TEST_F(CliOverlapTest, AStopWhileUnpackingLeavesNothingHalfInstalled)
{
    // Undoes the hold set by the constructor, as this test has to get past the download to the
    // unpacking.
    m_service.ReleaseDownloads();
    const fs::path staging = m_program.Path() / ".zorvane-unpacking";
    Started first = StartCli("--yes install --components xampp", "-unpacking");
    bool caught = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls without a pause because the staging folder exists only for a moment. The loop also
    // ends when the installer does, or after 60 seconds.
    while (!first.Process->HasEnded() && std::chrono::steady_clock::now() < giveUp) {
        if (!fs::exists(staging))
            continue;
        // Held still while we look: the signal then comes in the middle of the unpack.
        ::kill(first.Process->Pid(), SIGSTOP);
        // Looks again after the stop, since the folder may have gone between the first look and
        // the signal. SIGINT stays pending while the process is stopped and takes effect when
        // SIGCONT lets it run.
        caught = fs::exists(staging);
        ::kill(first.Process->Pid(), SIGINT);
        ::kill(first.Process->Pid(), SIGCONT);
        break;
    }
    // The process is finished before the test may skip, so no installer is left running on the
    // temporary folder.
    const Run stopped = Finish(first);
    if (!caught)
        GTEST_SKIP() << "the unpack was over before it could be caught";
    EXPECT_EQ(stopped.Status, 130) << stopped.Err;
    EXPECT_EQ(stopped.Out, "Stopped: xampp was not installed; the files are as they were and the MySQL data "
                           "is back in place. Run install again to resume.\n");
    EXPECT_FALSE(fs::exists(staging));
    // The apache folder comes only from the package, so its absence shows that no part of the
    // unpacked tree was moved into place.
    EXPECT_FALSE(fs::exists(m_program.Path() / "xampp" / "apache"));
    ExpectUserDataIntact();

    const Run resumed = Cli("--yes install --components xampp");
    EXPECT_EQ(resumed.Status, 0) << resumed.Err;
    // The last of the 600 generated files, 0 to 599, has to be there with all its 512 bytes.
    EXPECT_EQ(test::ReadFile(m_program.Path() / "xampp" / "apache" / "conf" / "599.conf"),
              std::string(512, 'c'));
    ExpectUserDataIntact();
}

} // namespace
} // namespace zorvane
