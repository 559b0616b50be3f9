#pragma once

#include <QObject>
#include <QSet>

#include <vector>

class QWidget;

namespace zorvane::ui {

// While a window's long work runs (an install, a module install, an uninstall) it pumps events so
// that windows repaint and move; this keeps the user out of every window that was open when the
// work began: no click, key or close reaches a handler, so no handler runs inside another. A
// question the work asks opens a new box, which takes its answer as usual. Works nest: a module
// install inside a release install blocks its own window too.
class BusyWork
{
public:
    BusyWork();
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    // Whether any window's work runs now.
    static bool Running();

private:
    QSet<QWidget*> m_before; // the windows blocked by the work around this one
};

} // namespace zorvane::ui
