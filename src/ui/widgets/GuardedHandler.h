#pragma once

#include <functional>

#include <QList>

class QWidget;

namespace zorvane::ui {

// Runs a window handler; an error of ours (or any other exception) ends the handler and is shown
// in the general error box, after which the window goes on. No exception crosses the event loop.
// Returns false when the handler ended with an error.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);

// RunGuarded with the window's action widgets disabled meanwhile, so that no handler runs twice
// at once while long work pumps events, and the user kept out of every open window (BusyWork).
// A call while `busy` is set does nothing.
void RunBusy(QWidget* parent, bool& busy, const QList<QWidget*>& actions,
             const std::function<void()>& handler);

} // namespace zorvane::ui
