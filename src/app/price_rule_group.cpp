/*
 * Edits a PriceSettings through a combo box for the price base, two line edits and a rounding
 * combo. Each combo item carries the rules' text for its choice as item data, so Show selects
 * items by that text and Chosen reads it back without mapping captions. SetAvailable only enables
 * or disables the controls and swaps the note below them. The stored values are not validated
 * here.
 */
#include "app/price_rule_group.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"
#include "rules/price_rule.h"

namespace marrowfin::app {
namespace {

QString OptionText(std::string_view text) {
  // Builds Latin-1 item data, which DataOf reads back through toStdString. The round trip gives
  // back the same bytes only for ASCII texts.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Selects the entry whose data is text, the first entry when there is none.
void SelectByData(QComboBox* box, std::string_view text) {
  // findData gives -1 for an unknown text, and max turns that into index 0.
  box->setCurrentIndex(std::max(0, box->findData(OptionText(text))));
}

text::Text DataOf(const QComboBox* box) { return box->currentData().toString().toStdString(); }

}  // namespace

PriceRuleGroup::PriceRuleGroup(QWidget* parent) : QGroupBox(QGBK("价格处理"), parent) {
  m_base = new QComboBox;
  m_base->addItem(QGBK("建议零售价"), OptionText(rules::PriceBaseText(rules::PriceBase::kRetail)));
  m_base->addItem(QGBK("批发价"), OptionText(rules::PriceBaseText(rules::PriceBase::kWholesale)));
  m_multiply = new QLineEdit;
  m_add = new QLineEdit;
  m_rounding = new QComboBox;
  using enum rules::PriceRounding;
  for (const rules::PriceRounding rounding : {kKeep, kCents, kTenths, kWhole, kEndInNine}) {
    const QString option = OptionText(rules::PriceRoundingText(rounding));
    // Only the keep option gets its own caption. The other roundings show their rules text as the
    // caption.
    m_rounding->addItem(rounding == kKeep ? QGBK("不变") : option, option);
  }

  m_controls = new QWidget;
  auto* grid = new QGridLayout(m_controls);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel(QGBK("价格基准：")), 0, 0);
  grid->addWidget(m_base, 0, 1);
  grid->addWidget(new QLabel(QGBK("乘以：")), 1, 0);
  grid->addWidget(m_multiply, 1, 1);
  grid->addWidget(new QLabel(QGBK("加上：")), 2, 0);
  grid->addWidget(m_add, 2, 1);
  grid->addWidget(new QLabel(QGBK("取整：")), 3, 0);
  grid->addWidget(m_rounding, 3, 1);

  m_note = new QLabel;
  m_note->setWordWrap(true);
  m_note->setStyleSheet(QStringLiteral("color: #6a6a6a;"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_controls);
  layout->addWidget(m_note);
  layout->addStretch();

  // Fills the controls from default settings so the line edits and combos start in a defined
  // state. The note gets its text from SetAvailable.
  Show({});
  SetAvailable(true);
}

void PriceRuleGroup::Show(const settings::PriceSettings& stored) {
  SelectByData(m_base, stored.base);
  m_multiply->setText(Qs(stored.multiply));
  m_add->setText(Qs(stored.add));
  SelectByData(m_rounding, stored.round);
}

settings::PriceSettings PriceRuleGroup::Chosen() const {
  settings::PriceSettings chosen;
  chosen.base = DataOf(m_base);
  // Blanks around the numbers are trimmed. Characters GBK cannot hold turn into "?" here, not into
  // an error.
  chosen.multiply = ToGbk(m_multiply->text().trimmed());
  chosen.add = ToGbk(m_add->text().trimmed());
  chosen.round = DataOf(m_rounding);
  return chosen;
}

void PriceRuleGroup::SetAvailable(bool available) {
  m_controls->setEnabled(available);
  m_note->setText(available ? QGBK("（只用于淘宝助理数据包的“宝贝价格”）")
                            : QGBK("（商机助理数据包不使用价格处理）"));
}

}  // namespace marrowfin::app
