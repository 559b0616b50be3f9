#pragma once

namespace zorvane {

// Colours of the indicator lights: grey until set, green passed, red failed, blue or yellow for
// the absence or presence of download artefacts, white while a component installs.
enum class LightColour
{
    Unlit,
    Grey,
    Green,
    Red,
    Blue,
    Yellow,
    White,
};

} // namespace zorvane
