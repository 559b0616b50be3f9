// What a person sees first: every window within the screen it opens on, the logon ready for
// typing, lights that say what their colours mean. ctest runs these tests once more on a 1280 x
// 900 screen at 100 % and at 150 %.
#include "client/TDM.h"
#include "session/ProcessControl.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/ServiceSession.h"
#include "support/TempFolder.h"
#include "ui/logon/TFLogon.h"
#include "ui/main/Tfpinstmain.h"
#include "ui/modules/TFModules.h"
#include "ui/uninstall/TFUninstall.h"
#include "ui/versions/TFVersions.h"
#include "ui/widgets/IndicatorLight.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

// Builds the program's windows on a scripted service and checks what they look like: size against
// the screen, first focus, tooltips and column widths. MainWindow makes the main window over a
// wiring of its own, while the other windows are built directly on the session in m_services. Both
// ways share one service and one prompter, so replies and answers must be set before the window
// that needs them is shown. Windows are opened with show(), which returns at once, so geometry is
// measured only after a window is exposed.
class WindowsReadWellTest : public ::testing::Test
{
protected:
    WindowsReadWellTest()
    {
        // One module with a long name, to make the grid's columns as demanding as a real list. The
        // doubled backslash is JSON's escape for a single one.
        m_service.Reply("getmodules", R"({"modules":[
          {"module_name":"a-module-with-a-long-name","module_dt":"2026-04-01","module_version_type":"release",
           "module_ver":"2.10.3","passphrase":"k","module_location":"[%instance%]\\modules","file_or_folder":"Folder"}]})");
    }

    std::unique_ptr<Tfpinstmain> MainWindow()
    {
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.PrimaryBase = m_service.Base();
        // The mirror is the same scripted service under another path, so one object answers for
        // both addresses.
        context.MirrorBase = m_service.Base("/mirror/");
        m_wirings.push_back(std::make_unique<ProgramWiring>(context));
        return std::make_unique<Tfpinstmain>(*m_wirings.back(), &m_prompter);
    }

    static void ExpectOnScreen(QWidget& window)
    {
        window.show();
        // The frame around a window is known only once it is on screen. A failure here leaves just
        // this helper, and the test goes on with the next window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Leaves out task bars and counts in scaled pixels: at 150 % a 1280 x 900 screen offers
        // only about 853 x 600 to the same window.
        const QRect screen = window.screen()->availableGeometry();
        const QSize frame = window.frameGeometry().size();
        EXPECT_LE(frame.width(), screen.width()) << window.objectName().toStdString();
        EXPECT_LE(frame.height(), screen.height()) << window.objectName().toStdString();
        window.hide();
    }

    test::TempFolder m_folder{"zorvane windows"};
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    std::vector<std::unique_ptr<ProgramWiring>> m_wirings; // each outlives the window it made
    // Declared last because it is built from the service, the prompter and the folder, and so it
    // is also destroyed before them.
    test::ServiceSession m_services{m_service, m_prompter, m_folder.Path()};
};

TEST_F(WindowsReadWellTest, EveryWindowFitsTheScreenItOpensOn)
{
    // Has to be set before the main window is shown, since showing it sets off the check that
    // asks.
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No); // the main window's check finds no service
    auto main = MainWindow();
    ExpectOnScreen(*main);
    InstallerSession& session = m_services.Session();
    TFLogon logon(session, m_services.Dm(), m_prompter);
    ExpectOnScreen(logon);
    TFVersions versions(session, m_services.Dm(), m_prompter, m_services.Processes());
    ExpectOnScreen(versions);
    TFModules modules(session, m_services.Dm(), m_prompter, m_services.Processes());
    ExpectOnScreen(modules);
    TFUninstall uninstall(session, m_services.Dm(), m_prompter);
    ExpectOnScreen(uninstall);
}

TEST_F(WindowsReadWellTest, TheLogonTakesTheAddressAtOnceAndTheLightsExplainThemselves)
{
    TFLogon logon(m_services.Session(), m_services.Dm(), m_prompter);
    logon.show();
    // focusWidget() names the child that gets the focus once the window is active, so the test
    // does not depend on the window being activated on a headless screen.
    EXPECT_EQ(logon.focusWidget(), logon.findChild<QLineEdit*>("EEmail1"));

    // The main window's lights say their state in words (TfpinstmainTest follows them through a check).
    auto main = MainWindow();
    // The main window is built but not shown in this test, so no check has run and the lights
    // still have their first state.
    const struct
    {
        const char* Light;
        const char* Tip;
    } lights[] = {
        {"uELEDAccount", "Account: not checked yet"},
        {"uELEDConnect", "Connection: not checked yet"},
        {"uELEDApi", "Installer: not checked yet"},
    };
    for (const auto& c : lights)
        EXPECT_EQ(main->findChild<IndicatorLight*>(c.Light)->toolTip(), c.Tip) << c.Light;
    TFVersions versions(m_services.Session(), m_services.Dm(), m_prompter, m_services.Processes());
    for (const char* light : {"uELEDbin", "uELEDComp", "uELEDLib", "uELEDXampp"}) {
        SCOPED_TRACE(light);
        const QString tip = versions.findChild<IndicatorLight*>(light)->toolTip();
        // The tip is a legend of all four colours and not the current state, so each word must be
        // there whatever the light shows.
        EXPECT_TRUE(tip.contains("blue") && tip.contains("yellow") && tip.contains("white") &&
                    tip.contains("red"))
            << tip.toStdString();
    }
}

TEST_F(WindowsReadWellTest, TheModuleGridShowsEveryColumnWithoutScrollingSideways)
{
    // Filled in before the window is built, so that it finds an account in the session when it
    // loads its list.
    m_services.Session().Settings().AccountEmail = "ada@example.org";
    m_services.Session().Settings().AccountPassword = "DIGEST";
    TFModules modules(m_services.Session(), m_services.Dm(), m_prompter, m_services.Processes());
    modules.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modules));
    auto* grid = modules.findChild<QTableWidget*>("SGVersions");
    // Without the row from the scripted reply the widths below would say nothing about real
    // content.
    ASSERT_EQ(grid->rowCount(), 1);
    // A maximum of 0 means that there is nothing to scroll to.
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // Compares each column's right edge with the visible width: a column that begins at 200
        // and is 80 wide needs a viewport of at least 280. This also finds a cut-off column that
        // the scroll bar does not report.
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                  grid->viewport()->width())
            << column;
    }
}

} // namespace
} // namespace zorvane::ui
