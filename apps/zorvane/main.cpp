#include "platform/ProgramLocation.h"
#include "session/ProgramContext.h"
#include "startup/InstallationGuard.h"
#include "startup/ProgramWiring.h"
#include "ui/main/Tfpinstmain.h"
#include "ui/widgets/MessageBoxPrompter.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zorvane");

    // Qt reads the command line as Unicode on Windows too, where argv is in the ANSI code page.
    std::vector<std::string> arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].toStdString());
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);

    zorvane::ProgramContext context;
    try {
        context = zorvane::ProgramContext::FromEnvironment(zorvane::platform::ExecutableFolder(),
                                                           std::move(arguments), shiftHeld);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Zorvane", QString::fromStdString(error.what()));
        return 2;
    }
    // One installer per installation, for the whole run; the system lets go when the process ends.
    std::optional<zorvane::platform::InstallationLock> lock;
    zorvane::ui::MessageBoxPrompter lockPrompter(nullptr);
    if (!zorvane::InstallationGuard::Hold(context.ProgramFolder, lockPrompter, lock))
        return 1;
    // Made before the window that shows it and destroyed after it.
    zorvane::ProgramWiring wiring(std::move(context));
    zorvane::ui::Tfpinstmain window(wiring);
    window.CreateStartupModuleWindow();
    window.show();
    return QApplication::exec();
}
