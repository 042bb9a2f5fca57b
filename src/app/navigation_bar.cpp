/*
 * Draws a fixed row of seven picture buttons on a gradient banner and turns left clicks into
 * entryClicked signals. Every position comes from EntryRect, which hit testing, painting, the
 * separator and the size hint all share, so a change to the layout there moves them together.
 * Three entry numbers drive the look: m_hovered follows the mouse, m_pressed holds the entry under
 * a left press until release, and m_current is set from outside. Each change to them calls update,
 * and paintEvent redraws the whole bar from them.
 */
#include "app/navigation_bar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "app/artwork.h"
#include "app/qt_text.h"

namespace marrowfin::app {
namespace {

constexpr int kLeftMargin = 8;
constexpr int kTopMargin = 3;
constexpr int kSeparatorGap = 6;  // extra room on each side of the separator line

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(64);
  setCursor(Qt::PointingHandCursor);
}

QString NavigationBar::Caption(int entry) {
  switch (entry) {
    case 1:
      return QGBK("开始页面");
    case 2:
      return QGBK("单个采集");
    case 3:
      return QGBK("列表采集");
    case 4:
      return QGBK("店铺采集");
    case 5:
      return QGBK("下载配置");
    case 6:
      return QGBK("使用帮助");
    case 7:
      return QGBK("退出系统");
    default:
      return {};
  }
}

// Entries after the separator move right by twice kSeparatorGap. Entry 6 gives x = 8 + 5 * 70 + 12
// = 370, while entry 5 spans 288 to 352. Out-of-range entries give an empty rect, which contains
// no point.
QRect NavigationBar::EntryRect(int entry) const {
  if (entry < 1 || entry > kEntryCount) return {};
  int x = kLeftMargin + (entry - 1) * (kButtonWidth + kSpacing);
  if (entry > kSeparatorAfter) x += 2 * kSeparatorGap;
  return QRect(x, kTopMargin, kButtonWidth, kButtonHeight);
}

int NavigationBar::SeparatorX() const {
  // Centres the line in the widened gap: 352 + 1 + 2 + 6 = 361, midway between entry 5's last
  // column 352 and entry 6's first column 370.
  return EntryRect(kSeparatorAfter).right() + 1 + kSpacing / 2 + kSeparatorGap;
}

int NavigationBar::EntryAt(const QPoint& point) const {
  for (int entry = 1; entry <= kEntryCount; ++entry)
    if (EntryRect(entry).contains(point)) return entry;
  // Also returns 0 for points in the margins, in the gaps and on the separator.
  return 0;
}

void NavigationBar::SetCurrentEntry(int entry) {
  m_current = entry;
  update();
}

QSize NavigationBar::sizeHint() const {
  // Entry 7 ends at column 504, so the hint is 512 wide, with the same 8-pixel margin on both
  // sides.
  return QSize(EntryRect(kEntryCount).right() + kLeftMargin, 64);
}

void NavigationBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient banner(0, 0, 0, height());
  const bool active = window()->isActiveWindow();
  banner.setColorAt(0, active ? QColor(37, 99, 168) : QColor(70, 110, 150));
  banner.setColorAt(1, active ? QColor(22, 66, 120) : QColor(50, 84, 118));
  p.fillRect(rect(), banner);

  const int sx = SeparatorX();
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  p.drawLine(QPointF(sx + 0.5, 10), QPointF(sx + 0.5, height() - 10));

  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  for (int entry = 1; entry <= kEntryCount; ++entry) {
    const QRectF box = EntryRect(entry);
    // An entry looks pressed only while the mouse is still over it, so dragging off a pressed
    // entry lifts it again.
    const bool down = entry == m_pressed && entry == m_hovered;
    if (entry == m_current || entry == m_hovered) {
      // Pressed 90, current 60 and hovered 35. The outline is 30 more opaque than the fill.
      const int alpha = down ? 90 : (entry == m_current ? 60 : 35);
      p.setPen(QPen(QColor(255, 255, 255, alpha + 30), 1));
      p.setBrush(QColor(255, 255, 255, alpha));
      // The half-pixel inset puts the 1-pixel outline on pixel centres so it stays sharp.
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const double shift = down ? 1 : 0;
    const QRectF symbol(box.center().x() - 14 + shift, box.top() + 5 + shift, 28, 28);
    // The entry number is used directly as the Symbol value.
    DrawSymbol(p, symbol, static_cast<Symbol>(entry), Qt::white);
    p.setPen(Qt::white);
    p.drawText(QRectF(box.left() + shift, box.top() + 36 + shift, box.width(), 18),
               Qt::AlignHCenter | Qt::AlignVCenter, Caption(entry));
  }
}

void NavigationBar::mouseMoveEvent(QMouseEvent* event) {
  const int entry = EntryAt(event->position().toPoint());
  if (entry != m_hovered) {
    m_hovered = entry;
    update();
  }
}

void NavigationBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressed = EntryAt(event->position().toPoint());
  // A press outside every entry sets both values to 0.
  m_hovered = m_pressed;
  update();
}

void NavigationBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int pressed = m_pressed;
  m_pressed = 0;
  update();
  // Clicks only when the release lands on the entry that took the press. State is cleared first,
  // so a slot reacting to the signal sees the bar unpressed.
  if (pressed != 0 && EntryAt(event->position().toPoint()) == pressed) emit entryClicked(pressed);
}

void NavigationBar::leaveEvent(QEvent*) {
  m_hovered = 0;
  update();
}

void NavigationBar::changeEvent(QEvent* event) {
  // The banner is drawn in the colours of an active or inactive window.
  if (event->type() == QEvent::ActivationChange) update();
  QWidget::changeEvent(event);
}

}  // namespace marrowfin::app
