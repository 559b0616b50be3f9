#include "ui/widgets/ToolTips.h"

#include <QFontMetrics>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

namespace zorvane::ui {

namespace {

// Room for the tooltip's own margins.
constexpr int kLineWidth = kToolTipWidth - 16;

// A word wider than a line (a long path or address) is cut where the line is full.
void AppendWord(const QFontMetrics& metrics, const QString& word, QStringList& lines)
{
    QString& line = lines.back();
    const QString joined = line.isEmpty() ? word : line + ' ' + word;
    if (metrics.horizontalAdvance(joined) <= kLineWidth) {
        line = joined;
        return;
    }
    if (!line.isEmpty())
        lines.append(QString());
    for (const QChar c : word) {
        if (!lines.back().isEmpty() && metrics.horizontalAdvance(lines.back() + c) > kLineWidth)
            lines.append(QString());
        lines.back() += c;
    }
}

} // namespace

QString WrappedToolTip(const QString& text)
{
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    for (const QString& paragraph : text.split('\n')) {
        lines.append(QString());
        for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts))
            AppendWord(metrics, word, lines);
    }
    return lines.join('\n');
}

void SetWrappedToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(WrappedToolTip(text));
}

} // namespace zorvane::ui
