/*
 * Checks that the user's MySQL data survives a package installation, whether the move ends
 * normally, by an exception or by a kill. The cases build small folder trees in a temporary
 * installation, where the text inside users.ibd tells whose copy it is. MoveAside turns "data"
 * into "datasaved" and leaves a journal; BringBack, the destructor or a later recovery run
 * reverses that. The journal is what marks a "datasaved" as the installer's own, so a folder of
 * that name without one must stay as it is.
 */
#include "install/MySqlDataMove.h"

#include "common/Errors.h"
#include "session/InstallationLayout.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Recovery = MySqlDataMove::Recovery;

// An installation whose MySQL folder holds the user's database ("users.ibd") and whatever else
// a case puts beside it.
class MySqlDataMoveTest : public ::testing::Test
{
protected:
    fs::path Mysql() const { return m_install.Path() / "xampp" / "mysql"; }
    void Put(const std::string& relative, const std::string& content) const
    {
        m_install.Write("xampp/mysql/" + relative, content);
    }
    std::string Read(const std::string& relative) const
    {
        const fs::path file = Mysql() / relative;
        return fs::exists(file) ? test::ReadFile(file) : "<none>";
    }
    bool Has(const std::string& relative) const { return fs::exists(Mysql() / relative); }

    test::TempFolder m_install{"zorvane mysql"};
    BufferLogSink m_sink;
    // Built from the folder's path and the sink's address, so it has to stay declared after both.
    EventLog m_log{m_install.Path(), &m_sink};
};

// Each row lays out the folders as a killed run could leave them, recovers, and recovers once more
// to show that the first run finished the job.
TEST_F(MySqlDataMoveTest, AnInterruptedMoveIsFinishedByTheNextRun)
{
    const struct
    {
        const char* What;
        bool Journal, Saved, PackageCopy, OlderCopy;
        Recovery Expected;
        const char* DataHolds;  // users.ibd in "data" afterwards
        const char* CopyKeptAs; // where the package's copy went; nullptr: nowhere
    } cases[] = {
        {"killed after the move, before the package was unpacked", true, true, false, false,
         Recovery::Restored, "user", nullptr},
        {"killed after the package brought its own data", true, true, true, false, Recovery::Restored, "user",
         "data.package"},
        {"a copy kept by an earlier recovery stays", true, true, true, true, Recovery::Restored, "user",
         "data.package-2"},
        {"killed between the journal and the move", true, false, false, false, Recovery::Cleared, "user",
         nullptr},
        // Not the installer's: nothing is touched.
        {"a datasaved without a journal", false, true, true, false, Recovery::NothingPending, "package",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The rows share one installation, so the folders of the previous row have to go first.
        fs::remove_all(Mysql());
        // The user's copy starts in exactly one place: in "datasaved" if the move had happened,
        // otherwise still in "data".
        if (c.Saved)
            Put("datasaved/users.ibd", "user");
        else
            Put("data/users.ibd", "user");
        if (c.PackageCopy)
            Put("data/users.ibd", "package");
        if (c.OlderCopy) {
            Put("data.package/users.ibd", "older");
        }
        // The journal names the folder that holds the data. The last row has the same folders as
        // the second but no journal, and that alone turns Restored into NothingPending.
        if (c.Journal)
            Put(InstallationLayout::kMySqlJournal, "data=datasaved\r\n");

        EXPECT_EQ(MySqlDataMove::RecoverInterruptedMove(m_install.Path(), m_log), c.Expected);

        EXPECT_EQ(Read("data/users.ibd"), c.DataHolds);
        // In the third row "data.package" is already taken by the older copy, so the package's
        // copy goes to "data.package-2" and neither overwrites the other.
        if (c.CopyKeptAs) {
            EXPECT_EQ(Read(std::string(c.CopyKeptAs) + "/users.ibd"), "package");
        }
        if (c.OlderCopy) {
            EXPECT_EQ(Read("data.package/users.ibd"), "older");
        }
        if (c.Journal) {
            EXPECT_FALSE(Has("datasaved"));
            EXPECT_FALSE(Has(InstallationLayout::kMySqlJournal));
        } else {
            EXPECT_EQ(Read("datasaved/users.ibd"), "user");
        }
        // The second run finds nothing left to do.
        EXPECT_EQ(MySqlDataMove::RecoverInterruptedMove(m_install.Path(), m_log), Recovery::NothingPending);
    }
    // The log gathers the lines of all rows, so it is read once after the loop.
    const std::string log = test::ReadFile(m_log.LogFilePath());
    EXPECT_NE(log.find("kept as " + (Mysql() / "data.package").string()), std::string::npos) << log;
}

// Here the package's copy is dropped when the user's data returns, and no "data.package" is left.
// Recovery after a kill keeps that copy instead.
TEST_F(MySqlDataMoveTest, TheDataComesBackOnReturnErrorAndException)
{
    for (const char* way : {"return", "exception"}) {
        SCOPED_TRACE(way);
        fs::remove_all(Mysql());
        Put("data/users.ibd", "user");
        try {
            MySqlDataMove move(m_install.Path(), m_log);
            ASSERT_EQ(move.MoveAside(), MySqlDataMove::Aside::Moved);
            EXPECT_TRUE(Has(InstallationLayout::kMySqlJournal));
            EXPECT_FALSE(Has("data"));
            Put("data/users.ibd", "package");
            // The conversion to std::string makes this compare the text; two plain char pointers
            // would compare addresses.
            if (std::string(way) == "exception")
                throw IoError("No space left on device");
            // After this call the destructor still runs and has to leave the restored data alone.
            // On the exception way the destructor does the whole work, before the handler is
            // entered.
            EXPECT_TRUE(move.BringBack());
        } catch (const IoError&) {
        }
        EXPECT_EQ(Read("data/users.ibd"), "user");
        EXPECT_FALSE(Has("datasaved"));
        EXPECT_FALSE(Has(InstallationLayout::kMySqlJournal));
        EXPECT_FALSE(Has("data.package"));
    }
}

TEST_F(MySqlDataMoveTest, NothingIsMovedOntoAnotherDatasaved)
{
    Put("data/users.ibd", "user");
    Put("datasaved/users.ibd", "somebody's");
    {
        // The inner block destroys the move before the folders are checked, so the checks also
        // cover a destructor that has nothing to bring back.
        MySqlDataMove move(m_install.Path(), m_log);
        EXPECT_EQ(move.MoveAside(), MySqlDataMove::Aside::Failed);
        EXPECT_FALSE(move.IsAside());
    }
    EXPECT_EQ(Read("data/users.ibd"), "user");
    EXPECT_EQ(Read("datasaved/users.ibd"), "somebody's");
    EXPECT_FALSE(Has(InstallationLayout::kMySqlJournal));

    // Without a "data" folder the answer is NothingToMove, which is not a failure, and no journal
    // may appear.
    fs::remove_all(Mysql());
    MySqlDataMove nothing(m_install.Path(), m_log);
    EXPECT_EQ(nothing.MoveAside(), MySqlDataMove::Aside::NothingToMove);
    EXPECT_FALSE(Has(InstallationLayout::kMySqlJournal));
}

// What the way back finds when something else acted on the folders while the data was aside (a
// recovery run by another installer, or a folder swapped in): it deletes and renames nothing.
TEST_F(MySqlDataMoveTest, TheWayBackTouchesNothingWhenDatasavedIsNotTheFolderItMoved)
{
    const struct
    {
        const char* What;
        // Runs between MoveAside and BringBack, in the place of the other program.
        std::function<void()> Meanwhile;
        // What BringBack returns. It is true in the first row although another run did the
        // restoring: what counts is that the user's data is back.
        bool Back;
        const char* DataHolds;
        const char* SavedHolds;
    } cases[] = {
        {"another run restored the data",
         [this] {
             Put("data/users.ibd", "package");
             EXPECT_EQ(MySqlDataMove::RecoverInterruptedMove(m_install.Path(), m_log), Recovery::Restored);
         },
         true, "user", "<none>"},
        {"datasaved replaced by another folder",
         [this] {
             // The moved folder is renamed, not deleted, so the end of the loop can still prove
             // that the user's data is intact. The new "datasaved" has the right name but is a
             // different folder.
             fs::rename(Mysql() / "datasaved", Mysql() / "elsewhere");
             Put("datasaved/users.ibd", "other");
             Put("data/users.ibd", "package");
         },
         false, "package", "other"},
        {"datasaved gone", [this] { fs::rename(Mysql() / "datasaved", Mysql() / "elsewhere"); }, false,
         "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Mysql());
        Put("data/users.ibd", "user");
        MySqlDataMove move(m_install.Path(), m_log);
        ASSERT_EQ(move.MoveAside(), MySqlDataMove::Aside::Moved);
        c.Meanwhile();
        EXPECT_EQ(move.BringBack(), c.Back);
        // The move gives up its claim even when BringBack failed, so the destructor does not try
        // again.
        EXPECT_FALSE(move.IsAside());
        EXPECT_EQ(Read("data/users.ibd"), c.DataHolds);
        EXPECT_EQ(Read("datasaved/users.ibd"), c.SavedHolds);
        if (Has("elsewhere")) {
            EXPECT_EQ(Read("elsewhere/users.ibd"), "user");
        }
    }
}

// A real kill -9 of a process that has the data aside and the package's copy half unpacked.
TEST_F(MySqlDataMoveTest, AKilledProcessLeavesWhatTheNextRunRestores)
{
    Put("data/users.ibd", "user");
    // Through this pipe the child tells the parent that the folders are in the state to be killed
    // in.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        BufferLogSink sink;
        EventLog log(m_install.Path(), &sink);
        MySqlDataMove move(m_install.Path(), log);
        if (move.MoveAside() == MySqlDataMove::Aside::Moved) {
            // Written before the byte is sent, so the parent cannot kill the child before the
            // package's copy exists.
            Put("data/users.ibd", "package");
            (void)!::write(ready[1], "x", 1);
        }
        // The child must not leave the test body: its destructors would bring the data back, and a
        // second copy of the test runner would carry on.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    // SIGKILL cannot be caught, so no destructor runs in the child. The waitpid below makes sure
    // the process is gone before the folders are read.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(Read("datasaved/users.ibd"), "user");
    EXPECT_TRUE(Has(InstallationLayout::kMySqlJournal));
    EXPECT_EQ(MySqlDataMove::RecoverInterruptedMove(m_install.Path(), m_log), Recovery::Restored);
    EXPECT_EQ(Read("data/users.ibd"), "user");
    EXPECT_EQ(Read("data.package/users.ibd"), "package");
}

} // namespace
} // namespace zorvane
