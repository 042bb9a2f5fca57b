/*
 * Builds the configuration page: one scrolling column with the collection settings group, the
 * price and title rule groups and a note, and "保存配置" fixed below it. LoadSettings fills the
 * controls from the settings file and keeps copies of the stored price rule, title rules and
 * import folder. SaveSettings reads the controls back. ChooseRules and ChooseImportFolder swap any
 * part that cannot be stored for its stored copy. The file is then written and one message reports
 * the outcome. The two picture check boxes reach the user-interface services on every toggle,
 * while SavedSettings and the rules in force come from the last load or save.
 */
#include "app/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/price_rule_group.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/title_rules_group.h"
#include "app/wheel_guard.h"
#include "pipeline/save_target_check.h"
#include "settings/settings.h"
#include "text/gbk.h"

namespace marrowfin::app {
namespace {

// A section caption: bold text followed by a sunken horizontal rule that stretches to the right
// edge; the 6 above and 2 below space the sections apart.
QWidget* Heading(const QString& caption) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 6, 0, 2);
  auto* label = new QLabel(caption);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(label);
  layout->addWidget(rule, 1);
  return box;
}

// A grey, word-wrapped hint; callers add it with stretch 1 so it takes the width left beside the
// controls.
QLabel* Note(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("color: #6a6a6a;"));
  // A note gives way to the controls beside it on a narrow window.
  label->setWordWrap(true);
  return label;
}

// What is wrong with a rules file that was not read, after its name.
text::Text RulesFileProblem(settings::TitleRulesFileStatus status) {
  // The text begins with a space because it is appended right after the file name in LoadSettings'
  // message.
  switch (status) {
    case settings::TitleRulesFileStatus::kRead:
      break;
    case settings::TitleRulesFileStatus::kCannotRead:
      return GBK(" 无法读取");
    case settings::TitleRulesFileStatus::kNotAFile:
      return GBK(" 不是普通文件");
    case settings::TitleRulesFileStatus::kTooLarge:
      // The byte limit is shown in whole KB; integer division drops any remainder.
      return GBK(" 超过 ") + std::to_string(settings::kMaxTitleRulesFileBytes / 1024) + " KB";
    case settings::TitleRulesFileStatus::kTooManyRules:
      return GBK(" 超过 ") + std::to_string(settings::kMaxTitleReplacements) + GBK(" 条规则");
  }
  // Reached for kRead and for any value outside the enumeration: no problem text.
  return {};
}

}  // namespace

SettingsPage::SettingsPage(QtUiServices& ui, std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent), m_ui(ui), m_programFolder(std::move(programFolder)) {
  auto* group = new QGroupBox(QGBK("宝贝采集设置"));
  auto* groupLayout = new QVBoxLayout(group);

  groupLayout->addWidget(Heading(QGBK("宝贝图片选项")));
  m_descriptionPictures = new QCheckBox(QGBK("下载描述图片"));
  m_taobaoSpaceOnly = new QCheckBox(QGBK("只下载淘宝空间图片"));
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(m_descriptionPictures);
  boxes->addSpacing(24);
  boxes->addWidget(m_taobaoSpaceOnly);
  boxes->addWidget(Note(QGBK("（只有“下载描述图片”选择时才有效）")), 1);
  groupLayout->addLayout(boxes);

  m_failedPictureMode = new QComboBox;
  // LoadSettings selects index failedPictureMode - 1, which relies on this order; SaveSettings
  // maps back through the item text instead.
  for (const int mode : {settings::kKeepFailedPictures, settings::kDeleteFailedPictures,
                         settings::kRetryThenDeleteFailedPictures})
    m_failedPictureMode->addItem(Qs(settings::FailedPictureModeText(mode)));
  // No entry until the settings are loaded: a failure mode the file does not name stays unchosen.
  m_failedPictureMode->setCurrentIndex(-1);
  auto* failure = new QHBoxLayout;
  failure->addWidget(new QLabel(QGBK("描述图片下载失败处理方式：")));
  failure->addWidget(m_failedPictureMode);
  failure->addWidget(Note(QGBK("（建议选择带删除的选项）")), 1);
  groupLayout->addLayout(failure);

  groupLayout->addWidget(Heading(QGBK("生成选项")));
  auto* kinds = new QHBoxLayout;
  // One radio button per package format. The caption is UTF-8 with an explicit length. The buttons
  // all end up children of the group, so Qt keeps at most one of them ticked.
  for (const package::PackageFormat& format : package::PackageFormats()) {
    auto* button = new QRadioButton(QString::fromUtf8(
        format.optionCaption.data(), static_cast<qsizetype>(format.optionCaption.size())));
    // Spacing goes only between buttons, never before the first.
    if (!m_kindButtons.empty()) kinds->addSpacing(24);
    kinds->addWidget(button);
    // Kind and button are kept as a pair, so PackageKindButton and CheckedKind can map either way.
    m_kindButtons.emplace_back(format.kind, button);
  }
  kinds->addStretch();
  groupLayout->addLayout(kinds);

  groupLayout->addWidget(Heading(QGBK("下载速度")));
  m_pictureConcurrency = new QSpinBox;
  m_pictureConcurrency->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The range comes from the settings limits; the default holds only until LoadSettings sets the
  // stored value.
  m_pictureConcurrency->setRange(settings::kMinPictureConcurrency,
                                 settings::kMaxPictureConcurrency);
  m_pictureConcurrency->setValue(settings::kDefaultPictureConcurrency);
  auto* speed = new QHBoxLayout;
  auto* speedLabel = new QLabel(QGBK("同时下载图片数"));
  speedLabel->setBuddy(m_pictureConcurrency);
  speed->addWidget(speedLabel);
  speed->addWidget(m_pictureConcurrency);
  speed->addWidget(
      Note(QGBK("（每个线程同时下载的图片张数，1 为逐张下载；保存后下次生成数据包时生效）")), 1);
  groupLayout->addLayout(speed);

  groupLayout->addWidget(Heading(QGBK("失败宝贝重试")));
  m_retryRounds = new QSpinBox;
  m_retryRounds->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_retryRounds->setObjectName(QStringLiteral("retryRoundsBox"));
  // 0 is allowed and means no retry round.
  m_retryRounds->setRange(0, settings::kMaxRetryRounds);
  auto* retry = new QHBoxLayout;
  auto* retryLabel = new QLabel(QGBK("失败宝贝重试次数"));
  retryLabel->setBuddy(m_retryRounds);
  retry->addWidget(retryLabel);
  retry->addWidget(m_retryRounds);
  retry->addWidget(Note(QGBK("（无应答或应答有误的宝贝在写数据包之前再下载几轮；0为不重试）")), 1);
  groupLayout->addLayout(retry);

  groupLayout->addWidget(Heading(QGBK("图片地址")));
  m_importFolder = new QLineEdit;
  m_importFolder->setObjectName(QStringLiteral("importFolderEdit"));
  m_importFolder->setPlaceholderText(QGBK("留空：本机的图片文件夹"));
  auto* import = new QHBoxLayout;
  auto* importLabel = new QLabel(QGBK("导入电脑上的数据包文件夹"));
  importLabel->setBuddy(m_importFolder);
  import->addWidget(importLabel);
  import->addWidget(m_importFolder, 1);
  groupLayout->addLayout(import);
  // Below the box: beside it the note would wrap, and the box would be too short for a path.
  groupLayout->addWidget(Note(
      QGBK("（描述图片地址指向淘宝助理电脑上存放数据包和图片文件夹的位置，例如 D:\\淘宝数据包）")));

  auto* about = new QGroupBox(QGBK("说明"));
  auto* aboutLayout = new QVBoxLayout(about);
  auto* aboutText = new QLabel(
      QGBK("淘宝助理5.X数据包：一个CSV文件和同名的图片文件夹，在淘宝助理中用“导入CSV”导入。"
           "\n阿里巴巴商机助理数据包：UTF-16文本数据包，供商机助理导入。"
           "\n图片选项在采集过程中随时生效；"
           "失败处理方式、数据包类型、重试次数和图片地址在“保存配置”后生效。"));
  aboutText->setWordWrap(true);
  aboutLayout->addWidget(aboutText);
  groupLayout->addWidget(about);

  // The groups scroll; "保存配置" stays at the bottom right, below all of them.
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->addWidget(group);

  // ---- price and title rules ------------------------------------------------------------------
  m_priceRule = new PriceRuleGroup;
  m_titleRules = new TitleRulesGroup;
  // One above the other: side by side they would not fit a narrow window.
  contentLayout->addWidget(m_priceRule);
  contentLayout->addWidget(m_titleRules);
  contentLayout->addWidget(
      Note(QGBK("价格处理和标题处理在“保存配置”后生效，从下一次生成数据包起使用。")));
  // toggled fires for both the button being ticked and the one being unticked;
  // UpdatePriceAvailability reads CheckedKind, so the result is the same either way.
  for (const auto& entry : m_kindButtons)
    connect(entry.second, &QRadioButton::toggled, this, &SettingsPage::UpdatePriceAvailability);
  // ---------------------------------------------------------------------------------------------

  contentLayout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Applied to the whole scroll area, after all its controls exist.
  GuardValuesFromTheWheel(scroll);

  m_save = new QPushButton(QGBK("保存配置"));
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch();
  saveRow->addWidget(m_save);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll, 1);
  layout->addLayout(saveRow);

  // Only the two check boxes act at once; everything else waits for the click on "保存配置".
  connect(m_descriptionPictures, &QCheckBox::toggled, this, &SettingsPage::PublishPictureChoices);
  connect(m_taobaoSpaceOnly, &QCheckBox::toggled, this, &SettingsPage::PublishPictureChoices);
  connect(m_save, &QPushButton::clicked, this, &SettingsPage::SaveSettings);
}

// A linear search over the format table; null when no format has that kind.
QRadioButton* SettingsPage::PackageKindButton(package::PackageKind kind) const {
  for (const auto& [buttonKind, button] : m_kindButtons)
    if (buttonKind == kind) return button;
  return nullptr;
}

package::PackageKind SettingsPage::CheckedKind() const {
  // The first format is the default when, against the page's own rule, no button is ticked.
  package::PackageKind kind = package::PackageFormats().front().kind;
  // The loop does not stop at a match. If several buttons were ticked, the last in table order
  // would win.
  for (const auto& [buttonKind, button] : m_kindButtons)
    if (button->isChecked()) kind = buttonKind;
  return kind;
}

void SettingsPage::PublishPictureChoices() {
  m_ui.SetPictureChoices(m_descriptionPictures->isChecked(), m_taobaoSpaceOnly->isChecked());
}

// Setting a check box to a value it already has emits no toggled signal. The explicit
// PublishPictureChoices below therefore makes sure the services get the loaded choices even when
// nothing changed.
void SettingsPage::LoadSettings() {
  const settings::Settings loaded = settings::LoadSettings(m_programFolder);
  m_descriptionPictures->setChecked(loaded.downloadDescriptionPictures);
  m_taobaoSpaceOnly->setChecked(loaded.taobaoSpaceOnly);
  // Only here: ticking "下载描述图片" later does not enable the other box.
  m_taobaoSpaceOnly->setEnabled(loaded.downloadDescriptionPictures);
  // A "fall" value other than empty, "1", "2" or "3" changes neither the mode nor the combo box.
  if (!loaded.unrecognisedFall && loaded.failedPictureMode >= settings::kKeepFailedPictures &&
      loaded.failedPictureMode <= settings::kRetryThenDeleteFailedPictures)
    m_failedPictureMode->setCurrentIndex(loaded.failedPictureMode - 1);
  // Ticking the button unticks the others and, through toggled, updates whether the price group is
  // available.
  PackageKindButton(package::PackageKindFromSetting(loaded.packageType))->setChecked(true);
  // QSpinBox clamps a stored value outside 1 to 8 (or 0 to 5 below) to its range.
  m_pictureConcurrency->setValue(loaded.pictureConcurrency);
  m_retryRounds->setValue(loaded.retryRounds);
  // The folder is kept in GBK as stored; the box shows it converted back with Qs.
  m_storedImportFolder = loaded.importFolder;
  m_importFolder->setText(Qs(loaded.importFolder));
  PublishPictureChoices();

  // These copies, not the groups' contents, are what PriceRuleInForce, TitleRulesInForce and
  // SavedSettings hand to a run.
  m_storedPrice = loaded.price;
  m_storedTitle = loaded.title;
  m_priceRule->Show(loaded.price);
  m_titleRules->Show(loaded.title);
  // Every status except kRead produces one warning that names the rules file and its problem.
  if (loaded.titleRulesFile != settings::TitleRulesFileStatus::kRead) {
    m_ui.ShowMessage(GBK("标题替换规则文件 ") +
                         text::PathToGbk(settings::TitleRulesPath(m_programFolder)) +
                         RulesFileProblem(loaded.titleRulesFile) + GBK("，其中的规则没有使用。"),
                     GBK("提示"), ui::MessageIcon::kExclamation);
  }
}

void SettingsPage::SaveSettings() {
  settings::Settings chosen;
  chosen.downloadDescriptionPictures = m_descriptionPictures->isChecked();
  chosen.taobaoSpaceOnly = m_taobaoSpaceOnly->isChecked();
  // The mode is found again from the shown text, converted to GBK. With no entry chosen (index -1)
  // the text is empty.
  chosen.failedPictureMode =
      settings::FailedPictureModeFromText(ToGbk(m_failedPictureMode->currentText()));
  chosen.packageType = package::PackageTypeSetting(CheckedKind());
  chosen.pictureConcurrency = m_pictureConcurrency->value();
  chosen.retryRounds = m_retryRounds->value();
  // Either call may put the stored value back into chosen and the controls. The rules' refusal
  // text comes first in the message, then the folder's.
  const text::Text refused = ChooseRules(chosen) + ChooseImportFolder(chosen);
  // The result decides both what the stored copies become and which message is shown.
  const settings::SaveResult result = settings::SaveSettings(m_programFolder, chosen);
  // The rules and the folder are stored with the check boxes, also without a failure mode.
  if (result != settings::SaveResult::kWriteFailed) {
    m_storedPrice = chosen.price;
    m_storedTitle = chosen.title;
    m_storedImportFolder = chosen.importFolder;
  }
  // One message: what was refused, then how the rest went.
  switch (result) {
    case settings::SaveResult::kSaved:
      // Example: a bad "乘以" entry gives refused = "价格处理没有保存：…", followed by "其余设置已经保存。" with a
      // warning icon.
      if (refused.empty())
        m_ui.ShowMessage(GBK("已经保存！"), GBK("提示"));
      else
        m_ui.ShowMessage(refused + GBK("其余设置已经保存。"), GBK("提示"),
                         ui::MessageIcon::kExclamation);
      break;
    case settings::SaveResult::kNoFailedPictureMode:
      // This message passes no title.
      m_ui.ShowMessage(refused + GBK("请设置图片下载失败处理方式"), {});
      break;
    case settings::SaveResult::kWriteFailed:
      m_ui.ShowMessage(refused + GBK("配置保存失败，请检查程序目录是否可以写入！"), GBK("提示"),
                       ui::MessageIcon::kExclamation);
      break;
  }
}

// Only the check boxes are read from the controls. The other integers come from the settings
// module and the rest from the stored copies, so unsaved edits to the combo box, radio buttons or
// spin boxes never reach a run.
settings::Settings SettingsPage::SavedSettings() const {
  settings::Settings saved;
  saved.downloadDescriptionPictures = m_descriptionPictures->isChecked();
  saved.taobaoSpaceOnly = m_taobaoSpaceOnly->isChecked();
  saved.failedPictureMode = settings::FailedPictureMode();
  saved.packageType = settings::PackageType();
  saved.pictureConcurrency = settings::PictureConcurrency();
  saved.retryRounds = settings::RetryRounds();
  saved.price = m_storedPrice;
  saved.title = m_storedTitle;
  saved.importFolder = m_storedImportFolder;
  return saved;
}

// ---- price and title rules ---------------------------------------------------------------------

rules::PriceRule SettingsPage::PriceRuleInForce() const {
  // A stored rule that PriceRuleFromSettings rejects (no value) becomes a default-constructed
  // PriceRule.
  return rules::PriceRuleFromSettings(m_storedPrice).value_or(rules::PriceRule{});
}

rules::TitleRules SettingsPage::TitleRulesInForce() const {
  return rules::TitleRulesFromSettings(m_storedTitle);
}

// Greys out or enables the price group according to the ticked kind's format.
void SettingsPage::UpdatePriceAvailability() {
  m_priceRule->SetAvailable(package::FormatOf(CheckedKind()).usesPriceRule);
}

text::Text SettingsPage::ChooseRules(settings::Settings& chosen) {
  text::Text problems;
  // A group that cannot be stored as shown is not stored at all, and shows what is in force.
  chosen.title = m_titleRules->Chosen();
  text::Text titleProblem = m_titleRules->StorageProblem();
  if (titleProblem.empty() && chosen.title.replacements.size() > settings::kMaxTitleReplacements)
    titleProblem =
        GBK("替换规则最多 ") + std::to_string(settings::kMaxTitleReplacements) + GBK(" 条。");
  // A refused group is reverted both in chosen and on screen, so the page shows what stays in
  // force.
  if (!titleProblem.empty()) {
    chosen.title = m_storedTitle;
    m_titleRules->Show(m_storedTitle);
    problems += GBK("标题处理没有保存：") + titleProblem;
  }
  chosen.price = m_priceRule->Chosen();
  text::Text priceProblem;
  // The range is tested only once the text parses as a number. Both fields are checked, so one
  // message can name "乘以" and "加上" together.
  if (!rules::IsDecimalNumber(chosen.price.multiply))
    priceProblem += GBK("“乘以”不是数字（例如 1.5）。");
  else if (!rules::IsPriceFactor(chosen.price.multiply))
    priceProblem +=
        GBK("“乘以”必须大于 0，最大 ") + std::string(rules::kMaxPriceFactor) + GBK("。");
  if (!rules::IsDecimalNumber(chosen.price.add))
    priceProblem += GBK("“加上”不是数字（例如 2 或 -0.5）。");
  else if (!rules::IsPriceAmount(chosen.price.add))
    priceProblem += GBK("“加上”必须在 -") + std::string(rules::kMaxPriceAmount) + GBK(" 到 ") +
                    std::string(rules::kMaxPriceAmount) + GBK(" 之间。");
  // Any problem in either field reverts the whole price rule, not just the bad field.
  if (!priceProblem.empty()) {
    // The file keeps the rule it had.
    chosen.price = m_storedPrice;
    m_priceRule->Show(m_storedPrice);
    problems += GBK("价格处理没有保存：") + priceProblem;
  }
  return problems;
}

// Returns empty text when the folder is accepted, otherwise the full sentence for SaveSettings'
// message.
text::Text SettingsPage::ChooseImportFolder(settings::Settings& chosen) {
  // The file keeps no blanks around a value; the box shows what is stored.
  const QString folder = m_importFolder->text().trimmed();
  // GBK is checked on the box's own text, where a character GBK lacks is not yet "?".
  const std::string lacking = FirstCharacterNotInGbk(folder);
  // A character GBK lacks is reported before CheckImportFolder runs, because ToGbk would already
  // have turned it into "?". Otherwise the folder check's reason is used, and empty means
  // accepted.
  const text::Text refused =
      !lacking.empty()
          ? GBK("中的字符 ") + lacking + GBK(" 无法保存（GBK 编码中没有这个字符）")
          : pipeline::ImportFolderFaultReason(pipeline::CheckImportFolder(ToGbk(folder)));
  if (refused.empty()) {
    // Example: "  D:\数据包  " is stored as "D:\数据包" in GBK and shown trimmed.
    chosen.importFolder = ToGbk(folder);
    m_importFolder->setText(folder);
    return {};
  }
  // On refusal the stored folder is kept and shown again, while the message quotes the typed text.
  chosen.importFolder = m_storedImportFolder;
  m_importFolder->setText(Qs(m_storedImportFolder));
  return GBK("导入电脑上的数据包文件夹没有保存：“") + ToGbk(folder) + GBK("”") + refused +
         GBK("。");
}

}  // namespace marrowfin::app
