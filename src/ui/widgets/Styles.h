#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QWidget;

class QTableView;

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
// Line icons: light for the dark gradient buttons, kDarkIcon on light ground (tool buttons, tabs).
inline const QColor kLightIcon(0xF0, 0xF0, 0xF0);
inline const QColor kDarkIcon(0x30, 0x30, 0x30);
// Widens each shown column that is narrower than its title, so no title is clipped.
void WidenColumnsToTitles(QTableView* table);
// Narrows the visible columns until all of them fit the table's width beside its vertical scroll
// bar, taking first from what each has beyond its values (or, without rows, its title): no column
// hides behind a horizontal scroll bar.
void FitColumnsToWidth(QTableView* table);

QIcon MakeIcon(IconKind kind, int size = 24, const QColor& colour = kLightIcon);

} // namespace zorvane::ui
