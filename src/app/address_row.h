#pragma once
// AddressRow: the address caption, the address box with the hint of the collect mode, and
// "添加到列表" (or Enter in the box), which starts a collection of the address in the collect
// mode the navigation chose. While the first page is read the button waits and the window shows
// the busy cursor; the rest of a listing is read in the background.
//
// Thread safety: user-interface thread only; the collector's completion is queued to this
// thread. Ownership: the collector must outlive the row, and stop (joining its threads) first.

#include <QWidget>

#include "text/text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace marrowfin::collect {
class Collector;
enum class AddOutcome;
}  // namespace marrowfin::collect

namespace marrowfin::app {

class QtUiServices;

class AddressRow final : public QWidget {
  Q_OBJECT

 public:
  /// The hint of each collect mode, shown in the empty address box.
  static QString AddressHint(const text::Text& collectMode);

  /// ui shows the message of an add without a collect mode; it must outlive the row.
  AddressRow(collect::Collector& collector, QtUiServices& ui, QWidget* parent = nullptr);

  /// The navigation chose collectMode ("单品", "列表", "店铺", GBK) with its caption; choosing the
  /// current mode again keeps what the user has typed. The box is ready for the address.
  void ChooseMode(const text::Text& collectMode, const QString& caption);
  /// "添加到列表".
  void AddToList();

  /// "单品", "列表", "店铺" (GBK) or empty.
  const text::Text& collectMode() const { return m_collectMode; }
  QLineEdit* addressBox() const { return m_addressBox; }
  QPushButton* addButton() const { return m_addButton; }

 signals:
  /// The first page of a collection has been read and its rows appended.
  void collected(collect::AddOutcome outcome);
  /// What the status bar says about the collection; empty when nothing is going on.
  void statusMessage(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WatchCollection();

  collect::Collector& m_collector;
  QtUiServices& m_ui;
  text::Text m_collectMode;
  QLabel* m_caption = nullptr;
  QLineEdit* m_addressBox = nullptr;
  QPushButton* m_addButton = nullptr;
  QTimer* m_collectTimer = nullptr;
};

}  // namespace marrowfin::app
