#pragma once

class QWidget;

namespace zorvane::ui {

// The windows keep the Parts' fixed layout; on a screen too small for it (a laptop at 150 %) the
// window is cut to the screen and its content scrolls, so that no edge and no button is out of
// reach. Call once the window's layout is built; nothing changes where the window fits.
void FitOnScreen(QWidget* window);

} // namespace zorvane::ui
