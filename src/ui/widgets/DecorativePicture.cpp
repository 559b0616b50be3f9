/*
 * Paints the whole picture from scratch on each paint event, back to front: gradient, lines, ring,
 * letter. Positions are mostly fractions of the widget's size, so the picture follows a resize,
 * while pen widths, dots and the 18-pixel step of the lines stay fixed.
 */
#include "ui/widgets/DecorativePicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zorvane::ui {

void DecorativePicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();

    QLinearGradient sky(r.topLeft(), r.bottomRight());
    sky.setColorAt(0.0, QColor(0x2B, 0x33, 0x44));
    sky.setColorAt(0.6, QColor(0x1C, 0x20, 0x2A));
    sky.setColorAt(1.0, QColor(0x12, 0x12, 0x16));
    p.fillRect(r, sky);

    // Faint circuit lines.
    p.setPen(QPen(QColor(0x3E, 0x6E, 0x9E, 90), 1.5));
    for (int i = 0; i < 7; ++i) {
        const qreal y = r.height() * (0.15 + 0.11 * i);
        QPainterPath line;
        line.moveTo(0, y);
        line.lineTo(r.width() * (0.25 + 0.05 * i), y);
        line.lineTo(r.width() * (0.32 + 0.05 * i), y + 18);
        line.lineTo(r.width(), y + 18);
        p.drawPath(line);
        p.setBrush(QColor(0x5A, 0x9A, 0xD8, 120));
        p.drawEllipse(QPointF(r.width() * (0.32 + 0.05 * i), y + 18), 3, 3);
        // drawPath also fills with the current brush, so the dot's brush must not reach the next
        // line or the ring.
        p.setBrush(Qt::NoBrush);
    }

    // The mark: a bold Z in a ring.
    const QPointF centre(r.width() * 0.42, r.height() * 0.5);
    // The smaller side sets the size: 400 by 300 gives a radius of 84.
    const qreal radius = qMin(r.width(), r.height()) * 0.28;
    p.setPen(QPen(QColor(0xE8, 0xB8, 0x30), 6));
    p.drawEllipse(centre, radius, radius);
    QPainterPath z;
    z.moveTo(centre.x() - radius * 0.5, centre.y() - radius * 0.45);
    z.lineTo(centre.x() + radius * 0.5, centre.y() - radius * 0.45);
    z.lineTo(centre.x() - radius * 0.5, centre.y() + radius * 0.45);
    z.lineTo(centre.x() + radius * 0.5, centre.y() + radius * 0.45);
    p.setPen(QPen(QColor(0xF5, 0xF0, 0xE0), 10, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(z);
}

} // namespace zorvane::ui
