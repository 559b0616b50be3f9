/*
 * Shrinks a window that is larger than its screen's free area and moves its child widgets,
 * positions unchanged, onto a scrolling page of the old size; the window's size at the call counts
 * as its content size.
 */
#include "ui/widgets/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace zorvane::ui {

namespace {

// Room for the title bar and the borders the window manager adds.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

} // namespace

void FitOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QSize room = screen->availableGeometry().size() - QSize(kFrameWidth, kFrameHeight);
    const QSize content = window->size();
    if (content.width() <= room.width() && content.height() <= room.height())
        return;

    // Everything the window holds moves, unchanged, into a page that scrolls.
    auto* page = new QWidget;
    page->setObjectName("ScreenFitPage");
    page->setFixedSize(content);
    page->setAutoFillBackground(window->autoFillBackground());
    page->setPalette(window->palette());
    const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Dialogs parented to the window are windows of their own and stay with it.
        if (child->isWindow())
            continue;
        // setParent hides a widget, so its state is put back afterwards; a child hidden on purpose
        // stays hidden.
        const bool hidden = child->isHidden();
        child->setParent(page);
        child->setVisible(!hidden);
    }
    auto* area = new QScrollArea(window);
    area->setObjectName("ScreenFitArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    // Only the side that is too long is cut: 1000 x 900 in a room of 1264 x 672 becomes 1000 x
    // 672.
    const QSize fitted(std::min(content.width(), room.width()), std::min(content.height(), room.height()));
    window->setFixedSize(fitted);
    area->setGeometry(0, 0, fitted.width(), fitted.height());
}

} // namespace zorvane::ui
