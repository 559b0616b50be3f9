#pragma once

#include <functional>

class QWidget;

namespace zorvane::ui {

// Runs a window handler; an error of ours (or any other exception) ends the handler and is shown
// in the general error box, after which the window goes on. No exception crosses the event loop.
// Returns false when the handler ended with an error.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);

} // namespace zorvane::ui
