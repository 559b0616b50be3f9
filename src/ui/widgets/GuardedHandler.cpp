/*
 * Wraps window handlers in two layers: RunGuarded turns an exception into an error box and a false
 * result, and RunBusy adds the busy flag, disabled widgets and blocked input around it.
 */
#include "ui/widgets/GuardedHandler.h"

#include "ui/widgets/BusyWork.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <exception>

namespace zorvane::ui {

bool RunGuarded(QWidget* parent, const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    QMessageBox::critical(parent, QApplication::applicationName(), message);
    return false;
}

void RunBusy(QWidget* parent, bool& busy, const QList<QWidget*>& actions,
             const std::function<void()>& handler)
{
    if (busy)
        return;
    busy = true;
    for (auto* widget : actions)
        widget->setEnabled(false);
    {
        // The scope ends the input block before the widgets are enabled again. An error box from
        // RunGuarded opens inside it, but is newer than the blocked windows and so can be
        // answered.
        const BusyWork work;
        RunGuarded(parent, handler);
    }
    for (auto* widget : actions)
        widget->setEnabled(true);
    busy = false;
}

} // namespace zorvane::ui
