#pragma once
// The program's look: the Fusion style with a palette of its own (a light window with blue
// accents that match the banner, and flat scroll bars). Changes nothing but colours and style.
//
// Thread safety: user-interface thread, before the first window is shown.

class QApplication;

namespace marrowfin::app {

/// Applies the style and palette to the application.
void ApplyLook(QApplication& application);

}  // namespace marrowfin::app
