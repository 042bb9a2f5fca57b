#pragma once
// NavigationBar: the seven picture buttons on the banner ("开始页面" ... "退出系统"), each
// 65 × 58 pixels, 5 pixels apart, with a vertical separator after the fifth. Drawn with QPainter;
// a click on an entry emits entryClicked with its number (1..7).
//
// Thread safety: user-interface thread only.

#include <QRect>
#include <QString>
#include <QWidget>

namespace marrowfin::app {

class NavigationBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kEntryCount = 7;
  static constexpr int kButtonWidth = 65;
  static constexpr int kButtonHeight = 58;
  static constexpr int kSpacing = 5;
  /// The separator stands after this entry.
  static constexpr int kSeparatorAfter = 5;

  explicit NavigationBar(QWidget* parent = nullptr);

  /// The caption of entry (1..7).
  static QString Caption(int entry);
  /// Where entry (1..7) lies on the bar.
  QRect EntryRect(int entry) const;
  /// The entry under point, 0 when none.
  int EntryAt(const QPoint& point) const;
  /// Marks entry as the current one (0 for none); drawing only.
  void SetCurrentEntry(int entry);
  int currentEntry() const { return m_current; }

  QSize sizeHint() const override;

 signals:
  void entryClicked(int entry);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int SeparatorX() const;

  int m_hovered = 0;
  int m_pressed = 0;
  int m_current = 0;
};

}  // namespace marrowfin::app
