// The window program's start when it cannot hold its installation: the box it shows, clicked.
#include "startup/InstallationGuard.h"
#include "support/TempFolder.h"
#include "ui/widgets/MessageBoxPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace zorvane::ui {
namespace {

namespace fs = std::filesystem;
using platform::InstallationLock;

// Clicks `button` of the lock question once it is up, after `before`; the box's text is kept.
class BoxClicker
{
public:
    BoxClicker(const char* button, std::function<void()> before = {})
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, button, before] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->objectName() != InstallationGuard::kLockFailedQuestionId)
                return;
            m_timer.stop();
            Text = box->text().toStdString();
            ++Shown;
            if (before)
                before();
            auto* target = box->findChild<QPushButton*>(button);
            ASSERT_NE(target, nullptr) << button;
            QTest::mouseClick(target, Qt::LeftButton);
        });
        m_timer.start(20);
    }

    std::string Text;
    int Shown = 0;

private:
    QTimer m_timer;
};

// A lock file that is a link: the start shows the system's reason and ends on Cancel without the
// lock; Retry, once the link is gone, holds the installation.
TEST(InstallationGuardBoxTest, TheWindowProgramNeverStartsWithoutItsLock)
{
    test::TempFolder folder{"zorvane guard box"};
    const auto program = folder.Path() / "program";
    fs::create_directories(program);
    const auto lockFile = program / InstallationLock::kFileName;
    fs::create_symlink(folder.Write("elsewhere.txt", "somebody's"), lockFile);
    MessageBoxPrompter prompter(nullptr);
    std::optional<InstallationLock> lock;

    {
        BoxClicker cancel("Cancel");
        EXPECT_FALSE(InstallationGuard::Hold(program, prompter, lock));
        EXPECT_EQ(cancel.Shown, 1);
        EXPECT_FALSE(lock);
        EXPECT_NE(cancel.Text.find(lockFile.string()), std::string::npos) << cancel.Text;
        EXPECT_NE(cancel.Text.find(std::strerror(ELOOP)), std::string::npos) << cancel.Text;
    }
    {
        BoxClicker retry("Retry", [&] { fs::remove(lockFile); });
        EXPECT_TRUE(InstallationGuard::Hold(program, prompter, lock));
        EXPECT_EQ(retry.Shown, 1);
        EXPECT_TRUE(lock);
    }
    EXPECT_EQ(test::ReadFile(folder.Path() / "elsewhere.txt"), "somebody's");
}

} // namespace
} // namespace zorvane::ui
