/*
 * Gives buttons, table columns and icons their common look. The button style is a style sheet text
 * that MakeGradientButton sets on a button. The two column functions read the header's current
 * section sizes and change them in place, so they work on the columns as they stand at the call
 * and have to be called again when these change. Icons are painted afresh on each call, in
 * fractions of the size asked for.
 */
#include "ui/widgets/Styles.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace zorvane::ui {

QString GradientButtonStyle()
{
    // The band colour holds from 0 to 0.35 and the next colour starts at 0.351, which gives a
    // sharp edge instead of a blend.
    auto gradient = [](const char* band, const char* top, const char* bottom) {
        return QString("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.35 %1, stop:0.351 %2, "
                       "stop:1 %3)")
            .arg(band, top, bottom);
    };
    // The state rules weigh the same, so a later one wins: a pressed button under the mouse shows
    // the pressed colours, not the hover ones.
    return QString(
               "QAbstractButton { background: %1; border: 1px solid #181818; border-radius: 0px;"
               " color: white; padding: 2px 6px; text-align: left; }"
               "QAbstractButton:hover { background: %2; }"
               "QAbstractButton:pressed { background: %3; }"
               // Flat and dim: a button that does nothing yet must not look like one that does.
               "QAbstractButton:disabled { background: #3A3A3A; border: 1px solid #2C2C2C; color: #7A7A7A; }")
        .arg(gradient("#686868", "#676767", "#474747"), gradient("#767676", "#757575", "#515151"),
             gradient("#5C5C5C", "#5B5B5B", "#3E3E3E"));
}

void WidenColumnsToTitles(QTableView* table)
{
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        if (!header->isSectionHidden(column))
            header->resizeSection(column,
                                  std::max(header->sectionSize(column), header->sectionSizeHint(column)));
    }
}

namespace {

// What a column needs to be read: its cells once there are rows, its title before.
int Needed(QTableView* table, int column)
{
    // QTableView makes sizeHintForColumn protected while its base class has it public, hence the
    // cast. Without a model or rows, or when the hint is not positive, the title's width decides.
    const int cells = table->model() != nullptr && table->model()->rowCount() > 0
                          ? static_cast<QAbstractItemView*>(table)->sizeHintForColumn(column)
                          : 0;
    return cells > 0 ? cells : table->horizontalHeader()->sectionSizeHint(column);
}

} // namespace

// Works in two passes: the first adds up the widths and the spare room, the second shares out the
// excess column by column.
void FitColumnsToWidth(QTableView* table)
{
    QHeaderView* header = table->horizontalHeader();
    // The scroll bar's width is set aside even while the bar is not shown, so rows added later do
    // not push the last column out of view.
    const int room =
        table->width() - 2 * table->frameWidth() - table->verticalScrollBar()->sizeHint().width();
    int total = 0;
    int spare = 0; // what the columns have beyond their titles
    int last = -1;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        total += header->sectionSize(column);
        spare += std::max(0, header->sectionSize(column) - Needed(table, column));
        last = column;
    }
    // Nothing is done when the columns already fit, when all of them are hidden, or when the table
    // is too narrow to have any room.
    const int over = total - room;
    if (over <= 0 || last < 0 || room <= 0)
        return;
    // First from the room beyond what the columns need, so every value stays whole; only when
    // that is not enough are all columns narrowed alike.
    int taken = 0;
    for (int column = 0; column <= last; ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int size = header->sectionSize(column);
        int cut = 0;
        // Each column gives in proportion to its spare room. Widths 200, 100, 100 with needs 100,
        // 80, 100 in a room of 340: over is 60, spare 120, and the cuts are 50, 10 and 0.
        if (spare >= over) {
            const int extra = std::max(0, size - Needed(table, column));
            cut = column == last ? over - taken
                                 : static_cast<int>(static_cast<long long>(over) * extra / spare);
        } else {
            // Here the cut follows the width: 300 and 100 in a room of 300 lose 75 and 25. The
            // division rounds down, so the last column takes the remainder; long long keeps the
            // product from overflowing.
            cut =
                column == last ? over - taken : static_cast<int>(static_cast<long long>(over) * size / total);
        }
        // At least one pixel of a column stays. The limited cut is what goes into taken, so the
        // last column's remainder counts what was really removed.
        cut = std::min(cut, size - 1);
        header->resizeSection(column, size - cut);
        taken += cut;
    }
    // Columns may now be narrower than their text, which then ends in an ellipsis.
    header->setTextElideMode(Qt::ElideRight);
}

void MakeGradientButton(QAbstractButton* button)
{
    button->setStyleSheet(GradientButtonStyle());
    button->setCursor(Qt::PointingHandCursor);
}

QIcon MakeIcon(IconKind kind, int size, const QColor& colour)
{
    // Drawn at the screen's pixel density, so the lines stay sharp when the desktop is scaled.
    const qreal density = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qRound(size * density), qRound(size * density));
    // From here the painter works in logical units: size 24 at density 1.5 gives 36 x 36 pixels,
    // yet the drawing still runs from 0 to 24.
    pixmap.setDevicePixelRatio(density);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(colour, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (kind) {
    case IconKind::Account:
        p.drawEllipse(QRectF(s * 0.35, s * 0.12, s * 0.3, s * 0.3));
        // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so this
        // is the upper half of the ellipse; the rectangle's lower part, which passes the icon's
        // edge, is not drawn.
        p.drawArc(QRectF(s * 0.18, s * 0.5, s * 0.64, s * 0.6), 0, 180 * 16);
        break;
    case IconKind::Configuration:
        p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        for (int i = 0; i < 8; ++i) {
            // save and restore keep the turns from adding up: each spoke starts again from the
            // unrotated icon.
            p.save();
            p.translate(s / 2, s / 2);
            p.rotate(45.0 * i);
            p.drawLine(QPointF(0, -s * 0.22), QPointF(0, -s * 0.38));
            p.restore();
        }
        break;
    case IconKind::Install:
        p.drawLine(QPointF(s * 0.5, s * 0.12), QPointF(s * 0.5, s * 0.62));
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.3, s * 0.45), QPointF(s * 0.5, s * 0.65), QPointF(s * 0.7, s * 0.45)}));
        p.drawLine(QPointF(s * 0.18, s * 0.85), QPointF(s * 0.82, s * 0.85));
        break;
    case IconKind::Incremental:
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(s * (0.15 + 0.1 * i), s * (0.55 - 0.17 * i), s * 0.5, s * 0.28));
        break;
    case IconKind::Run: {
        QPainterPath play;
        play.moveTo(s * 0.3, s * 0.18);
        play.lineTo(s * 0.8, s * 0.5);
        play.lineTo(s * 0.3, s * 0.82);
        play.closeSubpath();
        // The fill is a fixed green; the caller's colour shows only in the outline.
        p.setBrush(QColor(0x7C, 0xD6, 0x4A));
        p.drawPath(play);
        break;
    }
    case IconKind::Uninstall:
        p.drawLine(QPointF(s * 0.2, s * 0.25), QPointF(s * 0.8, s * 0.25));
        p.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.6, s * 0.15));
        p.drawRect(QRectF(s * 0.28, s * 0.3, s * 0.44, s * 0.55));
        break;
    case IconKind::Refresh:
        // Starts at 30 degrees and runs 300, leaving a gap of 60 on the right, beside the
        // arrowhead.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF(
            {QPointF(s * 0.62, s * 0.14), QPointF(s * 0.78, s * 0.3), QPointF(s * 0.58, s * 0.36)}));
        break;
    case IconKind::Mirror:
    case IconKind::Connection:
        p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        p.drawEllipse(QRectF(s * 0.35, s * 0.15, s * 0.3, s * 0.7));
        p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.85, s * 0.5));
        break;
    case IconKind::Api:
        p.drawPolyline(QPolygonF(
            {QPointF(s * 0.35, s * 0.25), QPointF(s * 0.15, s * 0.5), QPointF(s * 0.35, s * 0.75)}));
        p.drawPolyline(QPolygonF(
            {QPointF(s * 0.65, s * 0.25), QPointF(s * 0.85, s * 0.5), QPointF(s * 0.65, s * 0.75)}));
        break;
    }
    return QIcon(pixmap);
}

} // namespace zorvane::ui
