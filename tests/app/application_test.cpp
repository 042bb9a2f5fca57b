// What the program is as a desktop application: Chinese dialogs with the system's own titles,
// the about box, and one program per program folder.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "app/about_dialog.h"
#include "app/navigation_bar.h"
#include "app/single_instance.h"
#include "app_fixture.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::U;

using namespace std::chrono_literals;

bool HasLatinLetter(const QString& text) {
  for (const QChar c : text)
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
      return true;
  return false;
}

TEST(ApplicationTest, QtsOwnDialogsSpeakChinese) {
  QMessageBox box(QMessageBox::Information, QGBK("提示"), QStringLiteral("x"), QMessageBox::Ok);
  const QString ok = box.button(QMessageBox::Ok)->text();
  EXPECT_FALSE(HasLatinLetter(QString(ok).remove(QStringLiteral("(&O)")))) << ok.toStdString();

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  for (QDialogButtonBox* buttons : dialog.findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : buttons->buttons()) {
      const QString caption = QString(button->text()).remove(QLatin1Char('&'));
      EXPECT_FALSE(HasLatinLetter(caption.section(QLatin1Char('('), 0, 0)))
          << caption.toStdString();
    }
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->buddy() == nullptr) continue;
    EXPECT_FALSE(HasLatinLetter(QString(label->text()).section(QLatin1Char('('), 0, 0)))
        << label->text().toStdString();
  }
}

TEST(ApplicationTest, WindowTitlesAreExactlyTheSystemsTexts) {
  // Qt appends a display name of the application's own to every window title ("提示 — ...").
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("marrowfin"));
}

TEST_F(AppTest, AboutBoxFromTheHelpPage) {
  StartWindow();
  window->Navigate(6);
  QString title;
  QString libraries;
  QTimer::singleShot(0, window.get(), [&] {
    auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    title = about->windowTitle();
    libraries = about->findChild<QLabel*>(QStringLiteral("libraries"))->text();
    about->reject();
  });
  QTest::mouseClick(Find<QPushButton>("aboutButton"), Qt::LeftButton);
  EXPECT_EQ(title, U("关于"));
  EXPECT_TRUE(libraries.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
  const QStringList lines = AboutDialog::LibraryLines();
  EXPECT_EQ(lines.size(), 6);
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_TRUE(libraries.contains(line));
    // A name and a version that begins with a digit.
    const QString version = line.section(QLatin1Char(' '), 1);
    ASSERT_FALSE(version.isEmpty());
    EXPECT_TRUE(version[0].isDigit());
  }
  // The navigation bar keeps its seven entries.
  EXPECT_EQ(NavigationBar::kEntryCount, 7);
}

TEST_F(AppTest, OneProgramPerProgramFolder) {
  const fs::path other = folder / "other";
  fs::create_directories(other);
  auto first = std::make_unique<SingleInstance>(folder);
  int shows = 0;
  QObject::connect(first.get(), &SingleInstance::showRequested, [&] { ++shows; });
  ASSERT_EQ(first->Claim(), SingleInstance::Role::kFirst);

  // A second start on the same folder hands over: the first is asked to show its window.
  SingleInstance second(folder);
  EXPECT_EQ(second.serverName(), first->serverName());
  EXPECT_EQ(second.Claim(), SingleInstance::Role::kHandedOver);
  EXPECT_TRUE(PumpUntil([&] { return shows == 1; }, 5s));

  // Another folder is another program.
  SingleInstance elsewhere(other);
  EXPECT_NE(elsewhere.serverName(), first->serverName());
  EXPECT_EQ(elsewhere.Claim(), SingleInstance::Role::kFirst);

  // Once the first has ended, the folder is free again.
  first.reset();
  SingleInstance later(folder);
  EXPECT_EQ(later.Claim(), SingleInstance::Role::kFirst);
}

TEST_F(AppTest, SecondStartBringsTheWindowForward) {
  StartWindow();
  SingleInstance first(folder);
  QObject::connect(&first, &SingleInstance::showRequested, window.get(),
                   &MainWindow::RestoreMainWindow);
  ASSERT_EQ(first.Claim(), SingleInstance::Role::kFirst);
  window->hide();
  SingleInstance second(folder);
  EXPECT_EQ(second.Claim(), SingleInstance::Role::kHandedOver);
  EXPECT_TRUE(PumpUntil([&] { return window->isVisible(); }, 5s));
}

}  // namespace
}  // namespace marrowfin::app
