// What the program is as a desktop application: Chinese dialogs with the system's own titles,
// a file dialog that is Chinese on a system that is not, the about box, and one program per
// program folder.

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

#include "app/about_dialog.h"
#include "app/file_request.h"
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

// An English word has lower-case letters; a Chinese text may name a format in capitals.
bool HasEnglishWord(const QString& text) {
  for (const QChar c : text)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return true;
  return false;
}

TEST(ApplicationTest, QtsOwnDialogsSpeakChinese) {
  QMessageBox box(QMessageBox::Information, QGBK("提示"), QStringLiteral("x"), QMessageBox::Ok);
  const QString ok = box.button(QMessageBox::Ok)->text();
  EXPECT_FALSE(HasLatinLetter(QString(ok).remove(QStringLiteral("(&O)")))) << ok.toStdString();

  // The kinds of files the file dialog names, where its folder has no example of them.
  testing::TempFolder temp("marrowfin-kinds");
  const fs::path dangling = temp.path() / "gone.lnk";
  fs::create_symlink(temp.path() / "nothing", dangling);
  const QAbstractFileIconProvider kinds;
  for (const QString& path : {QStringLiteral("/"), QString::fromStdString(dangling.string())}) {
    const QString kind = kinds.type(QFileInfo(path));
    EXPECT_FALSE(kind.isEmpty() || HasLatinLetter(kind)) << kind.toStdString();
  }
}

// The program's own file dialog, on a system whose language is not Chinese (the tests run with
// LC_ALL=C): Qt's texts, the kinds of files, their sizes and dates are all Chinese, and the columns
// are wide enough for what they show.
TEST(ApplicationTest, FileDialogSpeaksChineseAndShowsWholeColumns) {
  ASSERT_NE(QLocale::system().language(), QLocale::Chinese);
  testing::TempFolder temp("marrowfin-dialog");
  fs::create_directories(temp.path() / "pictures");
  ASSERT_TRUE(testing::WriteFile(temp.path() / "aliT1397.csv", "a,b\n"));
  const QString start = QString::fromStdString((temp.path() / "aliT1397.csv").string());
  const std::unique_ptr<QFileDialog> dialog =
      MakeFileDialog(nullptr, {.save = true,
                               .filter = QStringLiteral("CSV(*.csv)|*.csv"),
                               .defaultSuffix = QStringLiteral("csv"),
                               .startPath = start});
  dialog->show();

  auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(details->isVisible()) << "the details view is the one shown";
  const QAbstractItemModel* files = details->model();
  const auto cell = [&](int row, int column) {
    return files->index(row, column, details->rootIndex());
  };
  constexpr int kTypeColumn = 2;
  constexpr int kColumns = 4;  // name, size, type, date
  // The kinds of files arrive after the names, from the model's gathering thread.
  ASSERT_TRUE(PumpUntil([&] {
    return files->rowCount(details->rootIndex()) == 2 &&
           !cell(0, kTypeColumn).data().toString().isEmpty() &&
           !cell(1, kTypeColumn).data().toString().isEmpty();
  }));
  ASSERT_EQ(files->columnCount(details->rootIndex()), kColumns);

  // A cell's text with the margins the style draws on either side of it, and the icon of a name.
  const QFontMetrics metrics(details->font());
  const QStyle* style = details->style();
  const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  const int icon = style->pixelMetric(QStyle::PM_SmallIconSize) + margins;
  const auto wholeColumns = [&] {
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < kColumns; ++column) {
        const QModelIndex index = cell(row, column);
        const int needed =
            metrics.horizontalAdvance(index.data().toString()) + margins + (column == 0 ? icon : 0);
        if (needed > details->visualRect(index).width()) return false;
      }
    return true;
  };
  EXPECT_TRUE(PumpUntil(wholeColumns));

  // On a small screen (1366 x 768 at 125 %) the dialog is narrower: the names give way, and the
  // size, the kind and the date stay whole and in view, headers and all.
  dialog->resize(520, dialog->height());
  const auto detailsInView = [&] {
    const QHeaderView* header = details->header();
    for (int column = 1; column < kColumns; ++column) {
      if (header->sectionSize(column) < header->sectionSizeHint(column)) return false;
      for (int row = 0; row < 2; ++row) {
        const QRect shown = details->visualRect(cell(row, column));
        if (metrics.horizontalAdvance(cell(row, column).data().toString()) + margins >
                shown.width() ||
            !details->viewport()->rect().contains(shown))
          return false;
      }
    }
    return header->sectionSize(0) >= header->sectionSizeHint(0);
  };
  EXPECT_TRUE(PumpUntil(detailsInView)) << details->viewport()->width();

  QStringList shown{dialog->windowTitle()};
  for (const QLabel* label : dialog->findChildren<QLabel*>())
    if (label->isVisible()) shown << label->text();
  for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->isVisible()) shown << button->text() << button->toolTip();
  for (int column = 0; column < kColumns; ++column)
    shown << files->headerData(column, Qt::Horizontal).toString();
  for (int row = 0; row < 2; ++row)
    for (int column = 1; column < kColumns; ++column) shown << cell(row, column).data().toString();
  for (const QString& text : shown) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_FALSE(HasEnglishWord(text));
  }

  // Dates in the Chinese order, the year first ("2026/12/17 15:36", not "17 Dec 2026").
  const QString year = QString::number(QFileInfo(start).lastModified().date().year());
  for (int row = 0; row < 2; ++row)
    EXPECT_TRUE(cell(row, kColumns - 1).data().toString().startsWith(year))
        << cell(row, kColumns - 1).data().toString().toStdString();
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
