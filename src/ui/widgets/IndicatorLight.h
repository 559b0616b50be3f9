#pragma once

#include "session/LightColour.h"

#include <QColor>
#include <QWidget>

namespace zorvane::ui {

// A round or square indicator light with a soft reflection.
class IndicatorLight : public QWidget
{
    Q_OBJECT
public:
    enum class Shape
    {
        Round,
        Square,
    };

    IndicatorLight(Shape shape, QWidget* parent = nullptr);

    void setColour(LightColour colour);
    LightColour colour() const { return m_colour; }
    // The colour used while the light is unlit (the background it sits on).
    void setUnlitColour(const QColor& colour);

    static QColor ToQColor(LightColour colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    LightColour m_colour = LightColour::Grey;
    QColor m_unlit = QColor(0x20, 0x20, 0x20);
};

} // namespace zorvane::ui
