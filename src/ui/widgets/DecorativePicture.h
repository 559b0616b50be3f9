#pragma once

#include <QWidget>

namespace zorvane::ui {

// The main window's picture: a dark gradient with a stylised mark, drawn by the program.
class DecorativePicture : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zorvane::ui
