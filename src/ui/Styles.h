#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QWidget;

namespace zorvane::ui {

inline const QColor kCream(0xFF, 0xFB, 0xF0);
inline const QColor kWindowBackground(0x20, 0x20, 0x20);

// Flat gradient button with square corners: a light upper band over a darker gradient.
QString GradientButtonStyle();
void MakeGradientButton(QAbstractButton* button);

enum class IconKind
{
    Account,
    Configuration,
    Install,
    Incremental,
    Run,
    Uninstall,
    Refresh,
    Mirror,
    Connection,
    Api,
};

// Small icons drawn by the program itself.
QIcon MakeIcon(IconKind kind, int size = 24);

} // namespace zorvane::ui
