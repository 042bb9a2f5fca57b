/*
 * Draws every picture of the program with QPainter. DrawOnGrid holds each navigation symbol on a
 * 32-unit grid and DrawFish the fish on a 64-unit grid. DrawSymbol and DrawFish save the painter
 * and scale it so those grids fill the given box, then restore it, so callers keep their own pen
 * and transform. StripPicture, SplashPicture and ProgramIcon compose tiles, waves, fish and text
 * from these.
 */
#include "app/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace marrowfin::app {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Every symbol is designed on a 32 × 32 grid and scaled into its box.
void DrawOnGrid(QPainter& p, Symbol symbol, const QColor& color) {
  // On a 20-pixel box the 2.4-unit pen becomes 1.5 pixels (2.4 × 20 / 32). NoBrush keeps shapes
  // hollow until a case sets the brush for its filled detail.
  QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (symbol) {
    case Symbol::kStart: {  // a house
      QPainterPath roof;
      roof.moveTo(4, 16);
      roof.lineTo(16, 5);
      roof.lineTo(28, 16);
      p.drawPath(roof);
      p.drawRect(QRectF(8, 15, 16, 13));
      p.setBrush(color);
      p.drawRect(QRectF(14, 20, 4, 8));
      break;
    }
    case Symbol::kSingle: {  // one tagged item
      QPainterPath tag;
      tag.moveTo(6, 6);
      tag.lineTo(17, 6);
      tag.lineTo(27, 16);
      tag.lineTo(17, 26);
      tag.lineTo(6, 15);
      tag.closeSubpath();
      p.drawPath(tag);
      p.setBrush(color);
      p.drawEllipse(QPointF(11, 11), 2, 2);
      break;
    }
    case Symbol::kList: {  // lines of a listing
      for (int i = 0; i < 4; ++i) {
        // Rows at y = 7, 13, 19 and 25 space the four lines evenly down the grid.
        const double y = 7 + i * 6;
        p.setBrush(color);
        p.drawEllipse(QPointF(6, y), 1.6, 1.6);
        p.drawLine(QPointF(11, y), QPointF(27, y));
      }
      break;
    }
    case Symbol::kShop: {  // a shop front with an awning
      QPainterPath awning;
      awning.moveTo(4, 12);
      awning.lineTo(7, 5);
      awning.lineTo(25, 5);
      awning.lineTo(28, 12);
      awning.closeSubpath();
      p.drawPath(awning);
      // Qt counts angles in sixteenths of a degree. Each arc starts at 180° and sweeps 180°
      // through the bottom, so the 8-unit rects at x = 4, 12 and 20 hang three scallops under the
      // awning.
      for (int i = 0; i < 3; ++i) p.drawArc(QRectF(4 + i * 8, 8, 8, 8), 180 * 16, 180 * 16);
      p.drawRect(QRectF(6, 16, 20, 12));
      p.drawRect(QRectF(9, 19, 6, 9));
      p.drawRect(QRectF(18, 19, 5, 4));
      break;
    }
    case Symbol::kSettings: {  // a gear
      QPainterPath gear;
      const int teeth = 8;
      for (int i = 0; i < teeth * 2; ++i) {
        // The 16 steps alternate radius 13 (tip) and 10 (gap), each spanning π/8, so eight teeth
        // go round. Step 0 runs from angle 0 to π/8 at radius 13. The jump to the next step's
        // point at the other radius draws a tooth's radial side.
        const double angle = i * kPi / teeth;
        const double next = (i + 1) * kPi / teeth;
        const double radius = (i % 2 == 0) ? 13 : 10;
        const QPointF a(16 + radius * std::cos(angle), 16 + radius * std::sin(angle));
        const QPointF b(16 + radius * std::cos(next), 16 + radius * std::sin(next));
        if (i == 0) gear.moveTo(a);
        gear.lineTo(a);
        gear.lineTo(b);
      }
      gear.closeSubpath();
      p.drawPath(gear);
      p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
      break;
    }
    case Symbol::kHelp: {  // a question mark in a circle
      p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
      QPainterPath mark;
      mark.moveTo(11.5, 12.5);
      mark.cubicTo(11.5, 6.5, 20.5, 6.5, 20.5, 12);
      mark.cubicTo(20.5, 15.5, 16, 15.5, 16, 19.5);
      p.drawPath(mark);
      p.setBrush(color);
      p.drawEllipse(QPointF(16, 24), 1.6, 1.6);
      break;
    }
    case Symbol::kExit: {  // a power symbol
      // The ring starts at 125° and sweeps 290°, ending at 55°, which leaves a 70° gap around the
      // top for the vertical stroke.
      p.drawArc(QRectF(5, 6, 22, 22), 125 * 16, 290 * 16);
      p.drawLine(QPointF(16, 3.5), QPointF(16, 16));
      break;
    }
  }
}

void DrawFish(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  p.translate(box.topLeft());
  // For the splash's 120-pixel box the factor is 120 / 64 = 1.875.
  p.scale(box.width() / 64.0, box.height() / 64.0);
  QPainterPath body;
  body.moveTo(8, 32);
  body.cubicTo(18, 14, 40, 12, 50, 32);
  body.cubicTo(40, 52, 18, 50, 8, 32);
  QPainterPath tail;
  tail.moveTo(48, 32);
  tail.lineTo(60, 20);
  tail.lineTo(58, 32);
  tail.lineTo(60, 44);
  tail.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(body.united(tail));
  // The fin bones: the "marrow" of the fish.
  p.setPen(QPen(QColor(30, 90, 160), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 32), QPointF(46, 32));
  // Ribs at x = 22, 28, 34 and 40 slant 4 units forward and reach 7 units above and below the
  // spine.
  for (int i = 0; i < 4; ++i) {
    const double x = 22 + i * 6;
    p.drawLine(QPointF(x, 32), QPointF(x + 4, 25));
    p.drawLine(QPointF(x, 32), QPointF(x + 4, 39));
  }
  p.setBrush(QColor(30, 90, 160));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(15, 29), 2, 2);
  p.restore();
}

}  // namespace

void DrawSymbol(QPainter& painter, const QRectF& box, Symbol symbol, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // Translating before scaling maps grid point (32, 32) onto the box's bottom-right corner; a 20 ×
  // 20 box scales by 0.625.
  painter.scale(box.width() / 32.0, box.height() / 32.0);
  DrawOnGrid(painter, symbol, color);
  painter.restore();
}

QPixmap StripPicture(int entry) {
  QPixmap pixmap(30, 30);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(46, 117, 182));
  p.drawRoundedRect(QRectF(0.5, 0.5, 29, 29), 6, 6);
  DrawSymbol(p, QRectF(5, 5, 20, 20), static_cast<Symbol>(entry), Qt::white);
  return pixmap;
}

QPixmap SplashPicture() {
  QPixmap pixmap(460, 280);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 280);
  sky.setColorAt(0, QColor(28, 86, 150));
  sky.setColorAt(1, QColor(84, 160, 214));
  p.fillRect(pixmap.rect(), sky);
  // Gentle waves along the bottom.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath wave;
    // Layers sit at y = 200, 224 and 248, each shifted 40 pixels along a wave of period 230
    // (x·π/115), so crests don't line up. Alpha grows 40, 60, 80.
    const double base = 200 + layer * 24;
    wave.moveTo(0, base);
    for (int x = 0; x <= 460; x += 10)
      wave.lineTo(x, base + 8 * std::sin((x + layer * 40) * kPi / 115));
    wave.lineTo(460, 280);
    wave.lineTo(0, 280);
    wave.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40 + layer * 20));
    p.drawPath(wave);
  }
  DrawFish(p, QRectF(40, 60, 120, 120), QColor(250, 250, 250));
  p.setPen(Qt::white);
  QFont title = p.font();
  title.setPixelSize(44);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRectF(180, 70, 270, 60), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Marrowfin"));
  QFont version = p.font();
  version.setPixelSize(18);
  version.setBold(false);
  p.setFont(version);
  p.drawText(QRectF(184, 128, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("V2.01"));
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile is drawn in 64 units, so a 16-pixel icon uses factor 0.25.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 117, 182));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    DrawFish(p, QRectF(2, 2, 60, 60), Qt::white);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace marrowfin::app
