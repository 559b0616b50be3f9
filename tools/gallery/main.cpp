// zorvane-gallery WINDOW PROGRAM_FOLDER [ARGUMENTS...]: opens one window of the installer, filled
// the way a user sees it (the service addresses come from the environment as for the installer),
// prints "ready" once it is on screen, and stays until killed. WINDOW is one of main, logon,
// versions, modules, uninstall.
#include "client/TDM.h"
#include "session/ProgramContext.h"
#include "startup/ProgramWiring.h"
#include "ui/logon/TFLogon.h"
#include "ui/main/Tfpinstmain.h"
#include "ui/modules/TFModules.h"
#include "ui/uninstall/TFUninstall.h"
#include "ui/versions/TFVersions.h"

#include <QApplication>
#include <QTimer>

#include <iostream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zorvane");
    if (argc < 3) {
        std::cerr
            << "usage: zorvane-gallery main|logon|versions|modules|uninstall PROGRAM_FOLDER [ARGUMENTS...]\n";
        return 2;
    }
    const std::string window = argv[1];
    std::vector<std::string> arguments(argv + 3, argv + argc);
    // The main window waits instead of launching the IDE at the end of its check.
    arguments.emplace_back("/wait");

    using namespace zorvane;
    ProgramWiring wiring(ProgramContext::FromEnvironment(argv[2], arguments, false));
    ui::Tfpinstmain main(wiring);
    ProcessControl& processes = wiring.Processes();
    std::unique_ptr<QWidget> shown;
    if (window == "main") {
        main.show();
    } else if (window == "logon") {
        shown = std::make_unique<ui::TFLogon>(main.Session(), main.DataModule(), main.Questions(), &main);
    } else if (window == "versions") {
        shown = std::make_unique<ui::TFVersions>(main.Session(), main.DataModule(), main.Questions(),
                                                 processes, &main);
    } else if (window == "modules") {
        shown = std::make_unique<ui::TFModules>(main.Session(), main.DataModule(), main.Questions(),
                                                processes, &main);
    } else if (window == "uninstall") {
        shown = std::make_unique<ui::TFUninstall>(main.Session(), main.DataModule(), main.Questions(), &main);
    } else {
        std::cerr << "unknown window " << window << '\n';
        return 2;
    }
    if (shown)
        shown->show();
    // Long enough for the start-up check and the first paint.
    QTimer::singleShot(3000, [] { std::cout << "ready" << std::endl; });
    return QApplication::exec();
}
