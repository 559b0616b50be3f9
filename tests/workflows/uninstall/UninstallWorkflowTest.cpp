/*
 * Runs an uninstall against a sample installation on disk, from the two boxes and the account
 * fields, through the account check and the questions, to what is left in the folder. A scripted
 * service and a scripted prompter stand in for the server and the user, so replies and answers
 * have to be set before BBUninstallClick is called. Afterwards the tests compare the outcome, the
 * prompts, the folder tree, the log and the removal report. The final test needs no installation:
 * it fills a RemovalReport by hand and looks at the text made from it.
 */
#include "uninstall/UninstallWorkflow.h"

#include "support/SampleInstallation.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// The PSW value expected for the password "secret". It is written out rather than taken from
// PasswordDigest, so a change in how the digest is made fails the test instead of changing both
// sides alike.
const std::string kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

// GoogleTest builds a new fixture for each TEST_F, so a test may delete or rearrange the program
// folder without affecting the next one. Within one test the folder is shared, which matters where
// a test uninstalls in a loop.
class UninstallWorkflowTest : public ::testing::Test
{
protected:
    UninstallWorkflowTest()
    {
        // The sample files have to be there before the session is created on this folder. The
        // second path lies outside the program folder, so a test can see whether a removal reached
        // beyond it.
        test::MakeSampleInstallation(m_program.Path(), m_outside.Path() / "target");
        ProgramContext context;
        context.ProgramFolder = m_program.Path();
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        // This TDM asks its own questions through m_prompter. A test that hands the workflow
        // another prompter will not see them in that prompter's list.
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
    }

    bool Exists(const char* relative) const
    {
        // The link itself is examined, not its target, so a link left behind counts as existing
        // even if its target is gone. With the error code a failed lookup gives false instead of
        // throwing.
        std::error_code ec;
        return fs::exists(fs::symlink_status(m_program.Path() / relative, ec));
    }
    bool Logged(const std::string& line) const
    {
        // The whole line has to match, including the "msg => " prefix; its place in the log does
        // not matter.
        const auto& lines = m_sink.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::TempFolder m_program{"zorvane-uninstall"};
    test::TempFolder m_outside{"zorvane-outside"};
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    // Declaration order matters here: members are destroyed in reverse, so m_dm goes before the
    // session whose log it was given, and the session before the sink it holds a pointer to.
    BufferLogSink m_sink;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
};

// The rows pin the order of the checks. A ticked removal without a password is refused even if
// uninstall is not ticked; then a missing uninstall tick ends the run before any request; then the
// account is verified; the data warning and the question come last. No row answers Yes, so all
// rows can share one installation.
TEST_F(UninstallWorkflowTest, ChecksComeInOrderAndNothingIsDeletedUntilYes)
{
    using W = UninstallWorkflow;
    const std::string question = W::Question();
    const struct
    {
        const char* name;
        bool uninstall;
        bool remove;
        const char* email;
        const char* password;
        const char* verifyReply;
        PromptButton answer; // to the question, when it comes
        UninstallOutcome outcome;
        // Texts of the prompts in the order shown. The list is compared whole, so an extra or
        // missing prompt fails the row.
        std::vector<std::string> prompts;
        std::vector<std::string> commands;
    } cases[] = {
        {"neither box",
         false,
         false,
         "",
         "",
         "",
         PromptButton::No,
         UninstallOutcome::NotConfirmed,
         {W::kNotConfirmed},
         {}},
        {"only removal, with password",
         false,
         true,
         "ada@example.org",
         "secret",
         R"({"result":"true"})",
         PromptButton::No,
         UninstallOutcome::NotConfirmed,
         {W::kNotConfirmed},
         {}},
        {"only removal, no password",
         false,
         true,
         "ada@example.org",
         "",
         "",
         PromptButton::No,
         UninstallOutcome::PasswordMissing,
         {W::kNoPassword},
         {}},
        {"both, no password",
         true,
         true,
         "ada@example.org",
         "",
         "",
         PromptButton::No,
         UninstallOutcome::PasswordMissing,
         {W::kNoPassword},
         {}},
        {"both, wrong password",
         true,
         true,
         "ada@example.org",
         "wrong",
         R"({"result":"false"})",
         PromptButton::No,
         UninstallOutcome::InvalidCredentials,
         {W::kInvalidCredentials},
         {"CMD=verifyuser;EMA=ada@example.org;PSW=" + m_dm->PasswordDigest("wrong")}},
        {"only uninstall: fields ignored",
         true,
         false,
         "ada@example.org",
         "secret",
         "",
         PromptButton::No,
         UninstallOutcome::Declined,
         {question},
         {}},
        {"both, e-mail sent in lower case",
         true,
         true,
         "Ada@Example.ORG",
         "secret",
         R"({"result":"True"})",
         PromptButton::No,
         UninstallOutcome::Declined,
         {W::kDataWarning, question},
         {"CMD=verifyuser;EMA=ada@example.org;PSW=" + kSecretDigest}},
    };
    // Taken once, before the loop, so something deleted by an earlier row would still show up in
    // the later ones.
    const auto before = test::TreeOf(m_program.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.Reply("verifyuser", c.verifyReply);
        // The service keeps its commands across rows, so each row looks only at those added since
        // this point. The wrong password row sends one; the last row therefore starts at index 1
        // and compares just its own verifyuser.
        const size_t sent = m_service.Commands().size();
        test::ScriptedPrompter prompter;
        prompter.Answer(W::kQuestionId, c.answer);
        UninstallWorkflow workflow(*m_session, *m_dm, prompter);

        EXPECT_EQ(workflow.BBUninstallClick(c.uninstall, c.remove, c.email, c.password), c.outcome);
        EXPECT_EQ(prompter.Texts(), c.prompts);
        std::vector<std::string> commands;
        for (size_t i = sent; i < m_service.Commands().size(); ++i)
            commands.push_back(m_service.Commands()[i].Command);
        EXPECT_EQ(commands, c.commands);
        EXPECT_FALSE(workflow.EndRequested());
        EXPECT_EQ(test::TreeOf(m_program.Path()), before);
    }
}

TEST_F(UninstallWorkflowTest, NoResponseToTheAccountCheckIsNamedAndDeletesNothing)
{
    // The same refused address serves as primary and as mirror, so changing hosts could not
    // produce an answer either.
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    TDM unreachable(ServiceHosts(refused, refused), m_session->Log(), m_prompter,
                    HttpOptions{m_service.CaFile().string()});
    // Declining the mirror ends the attempt without a reply, which the workflow has to tell apart
    // from a reply that rejects the password.
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    const auto before = test::TreeOf(m_program.Path());
    UninstallWorkflow workflow(*m_session, unreachable, m_prompter);

    EXPECT_EQ(workflow.BBUninstallClick(true, true, "ada@example.org", "secret"),
              UninstallOutcome::Unanswered);
    EXPECT_EQ(m_prompter.Count(UninstallWorkflow::kUnansweredId), 1);
    EXPECT_EQ(m_prompter.Count(UninstallWorkflow::kInvalidCredentialsId), 0);
    EXPECT_EQ(m_prompter.Count(UninstallWorkflow::kQuestionId), 0);
    EXPECT_TRUE(m_prompter.Texts().back().starts_with("Cannot reach the application server: "))
        << m_prompter.Texts().back();
    EXPECT_FALSE(workflow.EndRequested());
    EXPECT_EQ(test::TreeOf(m_program.Path()), before);
}

TEST_F(UninstallWorkflowTest, YesDeletesWhatTheInstallerBroughtAndKeepsTheUsersData)
{
    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    UninstallWorkflow workflow(*m_session, *m_dm, m_prompter);

    EXPECT_EQ(workflow.BBUninstallClick(true, false, "", ""), UninstallOutcome::Uninstalled);
    EXPECT_TRUE(workflow.EndRequested());
    // Without the removal box no account request is sent, which is why the e-mail and password can
    // be empty.
    EXPECT_TRUE(m_service.Commands().empty());

    // "notes" and "zorvane" survive although the Kept list below does not name them: what the
    // uninstall does not recognise is left without being reported.
    EXPECT_EQ(test::TreeOf(m_program.Path()),
              (std::vector<std::string>{"notes", "notes/n.txt", "projects", "projects/p",
                                        "projects/p/index.php", "temp", "temp/t.txt", "xampp", "xampp/htdocs",
                                        "xampp/htdocs/mine.php", "xampp/mysql", "xampp/mysql/data",
                                        "xampp/mysql/data/db1", "xampp/mysql/data/db1/t.frm", "zorvane"}));
    EXPECT_EQ(test::ReadFile(m_outside.Path() / "target" / "keep.txt"), "keep.txt");

    const RemovalReport& removal = workflow.Removal();
    EXPECT_EQ(removal.Kept,
              (std::vector<std::string>{"xampp\\htdocs", "xampp\\mysql\\data", "projects", "temp"}));
    // The order counts in this comparison. "release" and "beta" go as whole folders, while "xampp"
    // is taken apart entry by entry because htdocs and mysql\data inside it stay.
    EXPECT_EQ(removal.Deleted,
              (std::vector<std::string>{"release", "beta", "xampp\\apache", "xampp\\mysql\\bin",
                                        "xampp\\outside.txt", "xampp\\php", "xampp\\xamppconfig",
                                        "install.ver", "zorvlog.txt"}));
    EXPECT_TRUE(removal.Failed.empty());
#ifndef _WIN32
    EXPECT_TRUE(Logged("msg => No system uninstaller on this platform: appwiz.cpl is not started"));
#endif
    EXPECT_TRUE(Logged("msg => Deleted " + (m_program.Path() / "release").string()));
}

// A file that would be deleted is held by another program: the user is asked before anything
// goes; Cancel deletes nothing, Retry once it was let go uninstalls.
TEST_F(UninstallWorkflowTest, AFileInUseIsAskedAboutBeforeAnythingIsDeleted)
{
    // Cancel has to come before Retry: it leaves the tree whole, so the second pass still has an
    // installation to remove.
    for (const auto answer : {PromptButton::Cancel, PromptButton::Retry}) {
        test::ScriptedPrompter prompter;
        prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
        prompter.Answer(FileInUse::kQuestionId, answer);
        bool held = true;
        // Lets the file go at the moment the question about it is put. After Retry the next search
        // then finds nothing and the uninstall goes on; after Cancel no further search matters.
        prompter.SetOnQuestion([&] {
            if (prompter.Prompts().back().Id == FileInUse::kQuestionId)
                held = false;
        });
        const auto before = test::TreeOf(m_program.Path());
        UninstallWorkflow workflow(*m_session, *m_dm, prompter);
        // Replaces the real pause with nothing, so the test does not sleep.
        workflow.SetWait([](std::chrono::milliseconds) {});
        const fs::path ide = m_program.Path() / "release" / "zorvaneide";
        workflow.SetFindFileInUse(
            [&]() -> std::optional<fs::path> { return held ? std::optional<fs::path>(ide) : std::nullopt; });

        const auto outcome = workflow.BBUninstallClick(true, false, "", "");
        // The latest prompt has to name the held file by its full path, so the user knows which
        // program to close.
        EXPECT_NE(prompter.Prompts().back().Text.find(ide.string()), std::string::npos);
        if (answer == PromptButton::Cancel) {
            EXPECT_EQ(outcome, UninstallOutcome::FileInUse);
            EXPECT_FALSE(workflow.EndRequested());
            EXPECT_EQ(test::TreeOf(m_program.Path()), before);
        } else {
            EXPECT_EQ(outcome, UninstallOutcome::Uninstalled);
            EXPECT_FALSE(Exists("release"));
        }
    }
}

// The "unknown" instance folder and the server stack's download files in the program folder go;
// names that only look like them, and an interrupted MySQL data move, stay.
TEST_F(UninstallWorkflowTest, UnknownInstanceAndDownloadLeftoversGoLookAlikesStay)
{
    // Matched in any letter case and with three or more digits, as "XAMPP.003" and "xampp.1000"
    // show; a ".partial" after the number belongs to the download too.
    const std::vector<std::string> leftovers = {"XAMPP.003",  "xampp.000", "xampp.001", "xampp.002.partial",
                                                "xampp.1000", "xampp.dat", "xampp.zip"};
    // Near misses: a prefix before the name, a suffix after the number, two digits instead of
    // three, or ".partial" with no number.
    const std::vector<std::string> lookAlikes = {"myxampp.000", "xampp.000.bak", "xampp.01",
                                                 "xampp.ini",   "xampp.partial", "xampp.txt"};
    for (const auto& name : leftovers)
        m_program.Write(name, "part");
    for (const auto& name : lookAlikes)
        m_program.Write(name, "mine");
    m_program.Write("unknown/zorvaneide", "ide");
    // These lie beside mysql\data in a stack that is otherwise deleted, so they survive only if
    // the uninstall spares them by name.
    m_program.Write("xampp/mysql/datasaved/db2/t.frm", "aside");
    m_program.Write("xampp/mysql/datasaved.journal", "data=datasaved\r\n");
    m_program.Write("xampp/mysql/data.package-2/db1/t.frm", "kept copy");
    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    UninstallWorkflow workflow(*m_session, *m_dm, m_prompter);

    EXPECT_EQ(workflow.BBUninstallClick(true, false, "", ""), UninstallOutcome::Uninstalled);

    EXPECT_FALSE(Exists("unknown"));
    for (const auto& name : leftovers)
        EXPECT_FALSE(Exists(name.c_str())) << name;
    for (const auto& name : lookAlikes)
        EXPECT_EQ(test::ReadFile(m_program.Path() / name), "mine") << name;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "xampp/mysql/datasaved/db2/t.frm"), "aside");
    EXPECT_TRUE(Exists("xampp/mysql/datasaved.journal"));
    EXPECT_EQ(test::ReadFile(m_program.Path() / "xampp/mysql/data.package-2/db1/t.frm"), "kept copy");
    const auto& deleted = workflow.Removal().Deleted;
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "unknown"), deleted.end());
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "xampp.dat"), deleted.end());
}

TEST_F(UninstallWorkflowTest, LinksAreRemovedAsLinksOrLeftAndUserFoldersInsideAreKept)
{
    // The server stack is a link to elsewhere, an instance folder a link too, and the settings
    // put the projects inside the other instance folder.
    const fs::path stack = m_outside.Path() / "stack";
    fs::create_directories(stack / "php");
    // The real folder has to go first, since a link cannot be created under a name that is taken.
    fs::remove_all(m_program.Path() / "xampp");
    fs::create_directory_symlink(stack, m_program.Path() / "xampp");
    fs::remove_all(m_program.Path() / "beta");
    fs::create_directory_symlink(m_outside.Path() / "target", m_program.Path() / "beta");
    fs::create_directories(m_program.Path() / "release" / "myprojects");
    // Changed in the session after FormCreate, so the folder to keep comes from the current
    // settings and not from a fixed name such as "projects".
    m_session->Settings().ProjectsDir = (m_program.Path() / "release" / "myprojects").string();

    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    UninstallWorkflow workflow(*m_session, *m_dm, m_prompter);
    EXPECT_EQ(workflow.BBUninstallClick(true, false, "", ""), UninstallOutcome::Uninstalled);

    EXPECT_TRUE(Exists("release/myprojects"));
    EXPECT_TRUE(Exists("xampp"));
    EXPECT_FALSE(Exists("beta"));
    // An ordinary uninstall deletes xampp\php. That it survives here shows the link was not
    // followed into the other folder.
    EXPECT_TRUE(fs::exists(stack / "php"));
    EXPECT_TRUE(fs::exists(m_outside.Path() / "target" / "keep.txt"));
    const auto& kept = workflow.Removal().Kept;
    // One kept folder inside is enough to keep "release" as a whole, and the report names
    // "release" rather than the projects folder.
    EXPECT_NE(std::find(kept.begin(), kept.end(), "release"), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), "xampp"), kept.end());
    EXPECT_TRUE(Logged("msg => Kept " + (m_program.Path() / "release").string() + ": it holds " +
                       m_session->Settings().ProjectsDir));
}

// A folder to keep that the system cannot resolve (here through a loop of links inside
// "release") may still lie inside: "release" is kept, not deleted with it.
TEST_F(UninstallWorkflowTest, AFolderToKeepThatCannotBeResolvedKeepsWhatHoldsIt)
{
    fs::create_directories(m_program.Path() / "release" / "work");
    // The link points to itself, so resolving any path through it fails, and with it the TempDir
    // set below.
    fs::create_directory_symlink(m_program.Path() / "release" / "loop",
                                 m_program.Path() / "release" / "loop");
    m_program.Write("release/work/mine.php", "<?php // the user's");
    m_session->Settings().TempDir = (m_program.Path() / "release" / "loop" / "temp").string();

    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    UninstallWorkflow workflow(*m_session, *m_dm, m_prompter);
    EXPECT_EQ(workflow.BBUninstallClick(true, false, "", ""), UninstallOutcome::Uninstalled);

    // This file is not under TempDir. It survives because "release" is left whole when it cannot
    // be ruled out that TempDir lies inside.
    EXPECT_EQ(test::ReadFile(m_program.Path() / "release" / "work" / "mine.php"), "<?php // the user's");
    const auto& kept = workflow.Removal().Kept;
    EXPECT_NE(std::find(kept.begin(), kept.end(), "release"), kept.end());
}

// With 14 failures, f0 to f11 are listed and the other two, f12 and f13, become "... and 2 more".
TEST(UninstallNotDeletedTest, ALongListIsCut)
{
    RemovalReport removal;
    for (int i = 0; i < 14; ++i)
        removal.Failed.push_back("f" + std::to_string(i));
    const std::string text = UninstallWorkflow::NotDeletedText(removal);
    EXPECT_NE(text.find("\n  f11\n  ... and 2 more"), std::string::npos) << text;
    EXPECT_EQ(text.find("f12"), std::string::npos);
    // Nothing was put in Kept, so the text must not mention kept folders at all.
    EXPECT_EQ(text.find("Kept"), std::string::npos);
}

} // namespace
} // namespace zorvane
