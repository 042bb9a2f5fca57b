#pragma once
// The group "价格处理" of the configuration page: which price of the offer the Taobao Assistant
// package's price column starts from ("建议零售价" or "批发价"), a factor, an amount and the
// rounding. It shows and gives the settings' texts; whether they are valid is for the page to
// judge when it saves.
//
// Thread safety: user-interface thread only.

#include <QGroupBox>

#include "settings/rule_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace marrowfin::app {

class PriceRuleGroup final : public QGroupBox {
  Q_OBJECT

 public:
  explicit PriceRuleGroup(QWidget* parent = nullptr);

  /// Shows stored in the controls; a base or rounding that is no entry shows the first entry.
  void Show(const settings::PriceSettings& stored);
  /// The controls' choice in the settings' texts, the two numbers without surrounding blanks.
  settings::PriceSettings Chosen() const;
  /// Enables the controls, or disables them with a note that the chosen package keeps its
  /// prices.
  void SetAvailable(bool available);

  QComboBox* baseBox() const { return m_base; }
  QLineEdit* multiplyEdit() const { return m_multiply; }
  QLineEdit* addEdit() const { return m_add; }
  QComboBox* roundingBox() const { return m_rounding; }
  QLabel* noteLabel() const { return m_note; }

 private:
  QWidget* m_controls;
  QComboBox* m_base;
  QLineEdit* m_multiply;
  QLineEdit* m_add;
  QComboBox* m_rounding;
  QLabel* m_note;
};

}  // namespace marrowfin::app
