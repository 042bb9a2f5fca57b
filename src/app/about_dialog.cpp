/*
 * Builds the about dialog: icon and name, a wrapped sentence on the program's purpose, and a
 * selectable list of libraries with the versions each library reports at run time. LibraryLines
 * asks each library through its own query call. The two helpers below trim that text down to the
 * bare version number.
 */
#include "app/about_dialog.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <unicode/uversion.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QtGlobal>

#include "app/artwork.h"
#include "app/qt_text.h"

// pcre2.h requires a code unit width before it is included; 8 selects the byte-width functions
// such as pcre2_config.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

// libgsf states its version in three plain C variables.
extern "C" {
extern int libgsf_major_version;
extern int libgsf_minor_version;
extern int libgsf_micro_version;
}

namespace marrowfin::app {
namespace {

QString IcuVersion() {
  // u_versionToString writes the dotted form into a zeroed buffer that U_MAX_VERSION_STRING_LENGTH
  // sizes, terminator included.
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH] = {};
  u_versionToString(version, text);
  return QString::fromLatin1(text);
}

QString Pcre2Version() {
  char text[32] = {};
  // pcre2_config writes the version, a space and a release date. On a negative result the line
  // reads just "PCRE2 "; otherwise section keeps only the first word.
  if (pcre2_config(PCRE2_CONFIG_VERSION, text) < 0) return {};
  return QString::fromLatin1(text).section(QLatin1Char(' '), 0, 0);
}

}  // namespace

// OpenSSL's text starts with the library's name, so section 1 is its version number, while
// libgsf's three integers are joined with dots.
QStringList AboutDialog::LibraryLines() {
  return {
      QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())),
      QStringLiteral("libcurl %1")
          .arg(QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version)),
      QStringLiteral("OpenSSL %1")
          .arg(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION))
                   .section(QLatin1Char(' '), 1, 1)),
      QStringLiteral("PCRE2 %1").arg(Pcre2Version()),
      QStringLiteral("ICU %1").arg(IcuVersion()),
      QStringLiteral("libgsf %1.%2.%3")
          .arg(libgsf_major_version)
          .arg(libgsf_minor_version)
          .arg(libgsf_micro_version),
  };
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QGBK("关于"));
  setObjectName(QStringLiteral("aboutDialog"));
  // The labels have no parent yet; the layout set on the dialog below reparents them, so the
  // dialog owns and deletes them.
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  auto* name = new QLabel(QStringLiteral("<h3>Marrowfin V2.01</h3>"));
  auto* purpose = new QLabel(QGBK("把1688批发市场的商品生成淘宝助理和商机助理可以导入的数据包。"));
  purpose->setWordWrap(true);
  auto* libraries = new QLabel(QGBK("使用的程序库：") + QStringLiteral("\n  ") +
                               LibraryLines().join(QStringLiteral("\n  ")));
  libraries->setObjectName(QStringLiteral("libraries"));
  libraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* heading = new QHBoxLayout;
  heading->addWidget(icon);
  heading->addWidget(name, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(heading);
  layout->addWidget(purpose);
  layout->addWidget(libraries);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

}  // namespace marrowfin::app
