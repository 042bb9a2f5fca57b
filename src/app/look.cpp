/*
 * Gives the whole program its appearance in one call: the Fusion style when it exists, a light
 * palette with one blue accent shared by selection and links, a scroll-bar style sheet and the
 * window icon. All of it is set on the application object, so widgets made later get it too.
 */
#include "app/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "app/artwork.h"

namespace marrowfin::app {

void ApplyLook(QApplication& application) {
  // The factory returns null for an unknown style name; the platform's style then stays, but the
  // palette and style sheet below still apply.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    application.setStyle(fusion);
  // Roles not set below keep the default palette's colours.
  QPalette palette;
  const QColor window(243, 246, 250);
  const QColor accent(46, 117, 182);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, QColor(33, 37, 41));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(235, 241, 248));
  palette.setColor(QPalette::Text, QColor(33, 37, 41));
  palette.setColor(QPalette::Button, QColor(232, 238, 245));
  palette.setColor(QPalette::ButtonText, QColor(33, 37, 41));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  palette.setColor(QPalette::ToolTipText, QColor(33, 37, 41));
  palette.setColor(QPalette::Link, accent);
  // Only the Disabled group gets grey text, so disabled buttons, labels and entries read as greyed
  // out.
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 155, 160));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 155, 160));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 155, 160));
  application.setPalette(palette);
  // Fusion draws a scroll bar's handle lighter than its groove; on this light palette the groove
  // then reads as a large handle at the top. A flat handle clearly darker than its track does not.
  application.setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: #eef2f7; width: 14px; margin: 0; }"
      "QScrollBar:horizontal { background: #eef2f7; height: 14px; margin: 0; }"
      "QScrollBar::handle { background: #9fb0c4; border-radius: 4px; margin: 3px; }"
      "QScrollBar::handle:hover { background: #7f94ad; }"
      "QScrollBar::handle:pressed { background: #2e75b6; }"
      "QScrollBar::handle:vertical { min-height: 28px; }"
      "QScrollBar::handle:horizontal { min-width: 28px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
  application.setWindowIcon(ProgramIcon());
}

}  // namespace marrowfin::app
