#include "platform/ProgramLocation.h"
#include "shell/ProgramContext.h"
#include "shell/ui/Tfpinstmain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zorvane");

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);

    auto context = zorvane::ProgramContext::FromEnvironment(zorvane::platform::ExecutableFolder(),
                                                            std::move(arguments), shiftHeld);
    zorvane::ui::Tfpinstmain window(std::move(context));
    window.CreateStartupModuleWindow();
    window.show();
    return QApplication::exec();
}
