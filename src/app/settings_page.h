#pragma once
// The configuration page "配置": the group "宝贝采集设置" with the picture options, the failure
// handling of description pictures, the package kind, the picture concurrency ("同时下载图片数"),
// the retry rounds of failed items ("失败宝贝重试次数"), the folder of the package on the
// importing machine ("导入电脑上的数据包文件夹") and the button "保存配置".
//
// The two check boxes are the live settings: every change is handed to the user-interface
// services at once, where the workers read it. The combo box, the radio buttons, the spin boxes
// and the import folder only take effect through LoadSettings and SaveSettings (the settings
// module's integers, the folder kept here; a run takes the picture concurrency, the retry rounds
// and the import folder when it starts). Below that group, "价格处理" and "标题处理" hold the
// price and title rules; the rules loaded or saved last are in force, and a run takes them when
// it starts.
//
// Thread safety: user-interface thread only.

#include <QWidget>
#include <filesystem>
#include <utility>
#include <vector>

#include "package/package_format.h"
#include "rules/price_rule.h"
#include "rules/title_rules.h"
#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace marrowfin::app {

class PriceRuleGroup;
class QtUiServices;
class TitleRulesGroup;

class SettingsPage final : public QWidget {
  Q_OBJECT

 public:
  SettingsPage(QtUiServices& ui, std::filesystem::path programFolder, QWidget* parent = nullptr);

  /// Reads the settings file into the controls and the two integers (once, at start-up).
  void LoadSettings();
  /// Writes the controls into the settings file and the two integers, showing the outcome.
  void SaveSettings();

  QCheckBox* descriptionPicturesBox() const { return m_descriptionPictures; }
  QCheckBox* taobaoSpaceOnlyBox() const { return m_taobaoSpaceOnly; }
  QComboBox* failedPictureModeBox() const { return m_failedPictureMode; }
  /// The radio button of the package kind.
  QRadioButton* PackageKindButton(package::PackageKind kind) const;
  QRadioButton* businessAssistantButton() const {
    return PackageKindButton(package::PackageKind::kBusinessAssistant);
  }
  QRadioButton* taobaoAssistantButton() const {
    return PackageKindButton(package::PackageKind::kTaobaoAssistant);
  }
  /// The spin box "同时下载图片数" (1 to 8).
  QSpinBox* pictureConcurrencyBox() const { return m_pictureConcurrency; }
  QPushButton* saveButton() const { return m_save; }
  /// The spin box "失败宝贝重试次数" (0 to 5).
  QSpinBox* retryRoundsBox() const { return m_retryRounds; }
  /// The box "导入电脑上的数据包文件夹".
  QLineEdit* importFolderEdit() const { return m_importFolder; }

  /// The settings loaded or saved last, as a run takes them: the settings module's integers for
  /// the failure mode, the package type, the picture concurrency and the retry rounds, the rules
  /// and the import folder in force, and the two check boxes as they are now.
  settings::Settings SavedSettings() const;

  // ---- price and title rules ------------------------------------------------------------------
  /// The price rule loaded or saved last (the default when the stored one is not valid).
  rules::PriceRule PriceRuleInForce() const;
  /// The title rules loaded or saved last.
  rules::TitleRules TitleRulesInForce() const;
  PriceRuleGroup* priceRuleGroup() const { return m_priceRule; }
  TitleRulesGroup* titleRulesGroup() const { return m_titleRules; }

 private:
  void PublishPictureChoices();
  /// The package kind whose radio button is ticked (the first format when none is).
  package::PackageKind CheckedKind() const;
  /// The price group is available only for a package whose format uses the price rule.
  void UpdatePriceAvailability();
  /// Puts the rules of the controls into chosen; a price rule that is not valid is reported and
  /// the stored one kept.
  text::Text ChooseRules(settings::Settings& chosen);
  /// Puts the import folder of its box into chosen; one that GBK cannot carry is reported (the
  /// returned text) and the stored one kept and shown.
  text::Text ChooseImportFolder(settings::Settings& chosen);

  QtUiServices& m_ui;
  const std::filesystem::path m_programFolder;
  QCheckBox* m_descriptionPictures;
  QCheckBox* m_taobaoSpaceOnly;
  QComboBox* m_failedPictureMode;
  /// One radio button per package format, in the order of the format table.
  std::vector<std::pair<package::PackageKind, QRadioButton*>> m_kindButtons;
  QSpinBox* m_pictureConcurrency;
  QPushButton* m_save;
  QSpinBox* m_retryRounds;
  QLineEdit* m_importFolder;
  /// The import folder as loaded or saved last (GBK).
  text::Text m_storedImportFolder;

  PriceRuleGroup* m_priceRule;
  TitleRulesGroup* m_titleRules;
  /// The rules as loaded or saved last.
  settings::PriceSettings m_storedPrice;
  settings::TitleSettings m_storedTitle;
};

}  // namespace marrowfin::app
