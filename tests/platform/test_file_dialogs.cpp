// The file dialogs' filter text in QFileDialog's form.
#include "platform/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(FileDialogs, FiltersInQtForm) {
  struct Case {
    const char *Filter;
    QStringList Want;
  };
  const Case cases[] = {
      {"HTML bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*",
       {"HTML bestanden (*.html *.htm)", "Alle bestanden (*)"}},
      {"SQLite database (*.db)|*.db|Alle bestanden (*.*)|*.*",
       {"SQLite database (*.db)", "Alle bestanden (*)"}},
      // A description without its own pattern group gets one; surrounding
      // blanks and empty patterns are dropped.
      {"Tekst| *.txt ; ;*.md", {"Tekst (*.txt *.md)"}},
      // A pair without patterns, and a description left without its pair.
      {"Leeg||CSV (*.csv)|*.csv|Los", {"CSV (*.csv)"}},
      {"", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tvplatform::QtNameFilters(QString::fromUtf8(c.Filter)), c.Want) << c.Filter;
}

TEST(FileDialogs, ChosenPathOnlyWhenAccepted) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("a.txt");
  ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  for (const bool accept : {true, false}) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(dir.path());
    dialog.selectFile("a.txt");
    // QFileDialog's own accept checks the chosen file, as a click on Open does.
    QDialog &asDialog = dialog;
    QTimer::singleShot(0, &dialog, [&] { accept ? asDialog.accept() : asDialog.reject(); });
    const std::optional<QString> chosen = tvplatform::RunForChosenPath(dialog);
    if (accept)
      EXPECT_EQ(chosen, QDir::toNativeSeparators(file));
    else
      EXPECT_EQ(chosen, std::nullopt);
  }
}

} // namespace
