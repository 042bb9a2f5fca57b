#pragma once
// The program's pictures, drawn with QPainter (the program carries no picture files): the
// navigation entries' symbols, the strip pictures, the splash picture and the program icon.
//
// Thread safety: user-interface thread (QPixmap).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace marrowfin::app {

/// The symbols of the seven navigation entries, by entry number 1..7.
enum class Symbol { kStart = 1, kSingle, kList, kShop, kSettings, kHelp, kExit };

/// Draws the symbol into box (a square works best) in color.
void DrawSymbol(QPainter& painter, const QRectF& box, Symbol symbol, const QColor& color);
/// The strip picture of a navigation entry (1..6), 30 × 30.
QPixmap StripPicture(int entry);
/// The splash picture, 460 × 280.
QPixmap SplashPicture();
/// The program icon, at the usual sizes.
QIcon ProgramIcon();

}  // namespace marrowfin::app
