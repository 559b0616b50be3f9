/*
 * Keeps user input out of windows through one event filter on the application, shared by all
 * BusyWork objects. Constructing one saves the current blocked set and adds the top-level windows
 * that exist at that moment; destroying it puts the saved set back. Objects must therefore end in
 * reverse order of creation, as scoped locals do.
 */
#include "ui/widgets/BusyWork.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zorvane::ui {

namespace {

bool IsUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    // The title bar's close button; a window that closes itself sends no spontaneous event.
    case QEvent::Close:
        return event.spontaneous();
    default:
        return false;
    }
}

// Installed on the application while any work runs.
class InputBlocker : public QObject
{
public:
    QSet<QWidget*> Blocked;
    int Depth = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !IsUserInput(*event))
            return false;
        // window() leads from a child widget to its top-level window, so one entry covers all its
        // children. A window created after the work began has no entry and keeps its input.
        if (!Blocked.contains(static_cast<QWidget*>(watched)->window()))
            return false;
        // A close event that nobody refused closes the window.
        event->ignore();
        return true;
    }
};

InputBlocker* Blocker()
{
    // The application owns the filter and deletes it; the QPointer then reads null instead of
    // dangling.
    static QPointer<InputBlocker> blocker;
    if (blocker == nullptr) {
        blocker = new InputBlocker;
        blocker->setParent(qApp);
    }
    return blocker;
}

} // namespace

BusyWork::BusyWork()
{
    InputBlocker* blocker = Blocker();
    m_before = blocker->Blocked;
    for (QWidget* window : QApplication::topLevelWidgets())
        blocker->Blocked.insert(window);
    // With two nested works the depth goes 0, 1, 2, 1, 0: only the outermost installs and removes
    // the filter.
    if (blocker->Depth++ == 0)
        qApp->installEventFilter(blocker);
}

BusyWork::~BusyWork()
{
    InputBlocker* blocker = Blocker();
    blocker->Blocked = m_before;
    if (--blocker->Depth == 0)
        qApp->removeEventFilter(blocker);
}

bool BusyWork::Running()
{
    return Blocker()->Depth > 0;
}

} // namespace zorvane::ui
