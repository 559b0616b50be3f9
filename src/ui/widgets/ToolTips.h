#pragma once

#include <QString>

class QWidget;

namespace zorvane::ui {

// The widest a tooltip line may be, in pixels of the tooltip font.
constexpr int kToolTipWidth = 400;

// `text` broken into lines no wider than kToolTipWidth: a tooltip as wide as its sentence runs
// off small screens and is hard to read.
QString WrappedToolTip(const QString& text);
void SetWrappedToolTip(QWidget* widget, const QString& text);

} // namespace zorvane::ui
