#pragma once
// The text of the page "帮助": how to collect items, make a package, complete or replace an
// existing one, continue an unfinished run, what a network outage does, where the description
// pictures point to on the importing computer, and what the close box does on this desktop.
//
// Thread safety: pure function, any thread.

#include <QString>

namespace marrowfin::app {

/// The page as HTML; trayAvailable says whether this desktop shows notification-area icons.
QString HelpHtml(bool trayAvailable);

}  // namespace marrowfin::app
