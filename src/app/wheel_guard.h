#pragma once
// Keeps the mouse wheel from changing settings by accident: over a scrolled page, the combo boxes
// and spin boxes that pass under the pointer would otherwise take the wheel and change their
// value. Such a control takes the wheel only once it has the focus (a click gives it); until
// then the wheel scrolls the page.
//
// Thread safety: user-interface thread only. Ownership: the guard is a child of the scroll area.

class QAbstractScrollArea;

namespace marrowfin::app {

/// Guards every combo box and spin box inside area (those present now) as said above.
void GuardValuesFromTheWheel(QAbstractScrollArea* area);

}  // namespace marrowfin::app
