/*
 * Draws a small lamp from a single base colour. The setters only store a value and request a
 * repaint with update(); paintEvent later derives the gradient from the stored colour, adds the
 * outline in the chosen shape and lays the highlight on top.
 */
#include "ui/widgets/IndicatorLight.h"

#include <QPainter>
#include <QRadialGradient>

namespace zorvane::ui {

IndicatorLight::IndicatorLight(Shape shape, QWidget* parent) : QWidget(parent), m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void IndicatorLight::setColour(LightColour colour)
{
    // Setting the same colour again costs no repaint, so callers may repeat it freely.
    if (m_colour == colour)
        return;
    m_colour = colour;
    update();
}

void IndicatorLight::setUnlitColour(const QColor& colour)
{
    m_unlit = colour;
    update();
}

QColor IndicatorLight::ToQColor(LightColour colour)
{
    switch (colour) {
    case LightColour::Unlit:
        return QColor(0x20, 0x20, 0x20);
    case LightColour::Grey:
        return QColor(0x5D, 0x5D, 0x5D);
    case LightColour::Green:
        return QColor(0, 128, 0);
    case LightColour::Red:
        return QColor(255, 0, 0);
    case LightColour::Blue:
        return QColor(0, 0, 255);
    case LightColour::Yellow:
        return QColor(255, 255, 0);
    case LightColour::White:
        return QColor(255, 255, 255);
    }
    // Reached only by a value outside the enumerators; it gets the same grey as Grey.
    return QColor(0x5D, 0x5D, 0x5D);
}

void IndicatorLight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unlit lamp takes the colour set for this widget, not the fixed one ToQColor gives for
    // Unlit.
    const QColor base = m_colour == LightColour::Unlit ? m_unlit : ToQColor(m_colour);
    // The outline is centred on the edge of the area, so the inset keeps it from being cut off at
    // the widget's border.
    const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);

    // The bright centre sits up and to the left: an area 20 wide and 20 high moves it by 3.6 each
    // way, with a radius of 15.
    QRadialGradient glow(area.center() - QPointF(area.width() * 0.18, area.height() * 0.18),
                         area.width() * 0.75);
    glow.setColorAt(0.0, base.lighter(170));
    glow.setColorAt(0.45, base);
    glow.setColorAt(1.0, base.darker(160));

    painter.setPen(QPen(QColor(0x18, 0x18, 0x18), 1.0));
    painter.setBrush(glow);
    if (m_shape == Shape::Round)
        painter.drawEllipse(area);
    else
        painter.drawRect(area);

    // The reflection: a pale highlight in the upper left.
    QRectF shine(area.left() + area.width() * 0.22, area.top() + area.height() * 0.12, area.width() * 0.4,
                 area.height() * 0.28);
    // Partly transparent, so the lamp's colour shows through the highlight.
    QColor highlight(255, 255, 255, 110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawEllipse(shine);
}

} // namespace zorvane::ui
