#include "platform/ProgramLocation.h"
#include "session/ProgramContext.h"
#include "ui/main/Tfpinstmain.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zorvane");

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);

    zorvane::ProgramContext context;
    try {
        context = zorvane::ProgramContext::FromEnvironment(zorvane::platform::ExecutableFolder(),
                                                           std::move(arguments), shiftHeld);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Zorvane", QString::fromStdString(error.what()));
        return 2;
    }
    zorvane::ui::Tfpinstmain window(std::move(context));
    window.CreateStartupModuleWindow();
    window.show();
    return QApplication::exec();
}
