#include "desktop/tv_menuprompts.h"
#include "platform/folder_picker.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs Action on the modal dialog as soon as it is up. Action must close it.
void WhenModal(std::function<void(QDialog &)> action) {
  auto *poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action(*dialog);
  });
  poll->start();
}

template <class T> T *Child(QDialog &dialog, const char *name) {
  T *child = dialog.findChild<T *>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QStringList LabelTexts(QDialog &dialog) {
  QStringList texts;
  for (const QLabel *label : dialog.findChildren<QLabel *>())
    texts << label->text();
  return texts;
}

enum class Close { Ok, CancelButton, Escape, CloseBox };

void CloseDialog(QDialog &dialog, Close how) {
  switch (how) {
  case Close::Ok:
    Child<QPushButton>(dialog, "btnOK")->click();
    break;
  case Close::CancelButton:
    Child<QPushButton>(dialog, "btnCancel")->click();
    break;
  case Close::Escape: {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    break;
  }
  case Close::CloseBox:
    dialog.close();
    break;
  }
}

TEST(InputNameValueDialog, ShowsTitleLabelsAndInitialTexts) {
  WhenModal([](QDialog &dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Bladwijzer bewerken");
    EXPECT_EQ(dialog.size(), QSize(400, 142));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(LabelTexts(dialog), QStringList({"Naam:", "URL:"}));
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtName")->text(), "Start");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtValue")->text(), "https://example.org/");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtValue")->geometry(), QRect(12, 76, 376, 23));
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnOK")->isDefault());
    EXPECT_EQ(Child<QPushButton>(dialog, "btnCancel")->text(), "Annuleren");
    CloseDialog(dialog, Close::Ok);
  });
  QString name, value;
  EXPECT_TRUE(
      InputNameValueDialog("Bladwijzer bewerken", "URL:", "Start", "https://example.org/", name, value));
  EXPECT_EQ(name, "Start");
  EXPECT_EQ(value, "https://example.org/");
}

TEST(InputNameValueDialog, ResultsByWayOfClosing) {
  struct Case {
    Close how;
    QString typedName, typedValue;
    bool result;
    QString name, value;
  };
  const Case cases[] = {
      // Texts come back as typed, not trimmed.
      {Close::Ok, "  Mijn app ", " /usr/bin/app ", true, "  Mijn app ", " /usr/bin/app "},
      {Close::Ok, "Naam", "", true, "Naam", ""},
      // An empty name fails although the value is handed out.
      {Close::Ok, "", "/usr/bin/app", false, "", "/usr/bin/app"},
      {Close::CancelButton, "Naam", "Waarde", false, "", ""},
      {Close::Escape, "Naam", "Waarde", false, "", ""},
      {Close::CloseBox, "Naam", "Waarde", false, "", ""},
  };
  for (const Case &c : cases) {
    WhenModal([&c](QDialog &dialog) {
      Child<QLineEdit>(dialog, "edtName")->setText(c.typedName);
      Child<QLineEdit>(dialog, "edtValue")->setText(c.typedValue);
      CloseDialog(dialog, c.how);
    });
    QString name = "stale", value = "stale";
    EXPECT_EQ(InputNameValueDialog("Snelkoppeling bewerken", "Pad:", "Oud", "/oud", name, value), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
}

// Answers the folder picker from the test and records how it was asked.
class FakeFolderPicker final : public tvplatform::IFolderPicker {
public:
  std::optional<QString> answer;
  QWidget *askedParent = nullptr;
  QString askedDir;
  int calls = 0;
  std::optional<QString> PickFolder(QWidget *parent, const QString &initialDir) override {
    ++calls;
    askedParent = parent;
    askedDir = initialDir;
    return answer;
  }
};

class DirectoryDialog : public ::testing::Test {
protected:
  void SetUp() override { tvplatform::SetFolderPicker(&picker); }
  void TearDown() override { tvplatform::SetFolderPicker(nullptr); }
  FakeFolderPicker picker;
};

TEST_F(DirectoryDialog, ShowsControlsAndPreselectsOpenMode) {
  struct Case {
    QString initialMode;
    int shownIndex;
    QString returned;
  };
  const Case cases[] = {
      {"claude", 1, "claude"},
      // Only the exact text selects the second entry.
      {"Claude", 0, "explorer"},
      {"explorer", 0, "explorer"},
      {"", 0, "explorer"},
      {"iets anders", 0, "explorer"},
  };
  for (const Case &c : cases) {
    WhenModal([&c](QDialog &dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Directory toevoegen");
      EXPECT_EQ(dialog.size(), QSize(400, 192));
      EXPECT_EQ(LabelTexts(dialog), QStringList({"Naam:", "Pad:", "Openen met:"}));
      EXPECT_EQ(Child<QPushButton>(dialog, "btnBrowse")->text(), "...");
      auto *combo = Child<QComboBox>(dialog, "cmbOpenMode");
      EXPECT_FALSE(combo->isEditable());
      ASSERT_EQ(combo->count(), 2);
      EXPECT_EQ(combo->itemText(0), "Verkenner");
      EXPECT_EQ(combo->itemText(1), "Claude Code");
      EXPECT_EQ(combo->currentIndex(), c.shownIndex);
      CloseDialog(dialog, Close::Ok);
    });
    QString name, path, mode;
    EXPECT_TRUE(InputDirectoryDialog("Projecten", "/home/u/projecten", c.initialMode, name, path, mode));
    EXPECT_EQ(name, "Projecten");
    EXPECT_EQ(path, "/home/u/projecten");
    EXPECT_EQ(mode, c.returned) << c.initialMode.toStdString();
  }
}

TEST_F(DirectoryDialog, ResultsByWayOfClosing) {
  struct Case {
    Close how;
    QString typedName, typedPath;
    int index;
    bool result;
    QString name, path, mode;
  };
  const Case cases[] = {
      {Close::Ok, "Bron", "/src", 1, true, "Bron", "/src", "claude"},
      {Close::Ok, "Bron", "/src", 0, true, "Bron", "/src", "explorer"},
      {Close::Ok, "", "/src", 0, false, "", "/src", "explorer"},
      {Close::Ok, "Bron", "", 1, false, "Bron", "", "claude"},
      {Close::CancelButton, "Bron", "/src", 1, false, "", "", ""},
      {Close::Escape, "Bron", "/src", 1, false, "", "", ""},
  };
  for (const Case &c : cases) {
    WhenModal([&c](QDialog &dialog) {
      Child<QLineEdit>(dialog, "edtName")->setText(c.typedName);
      Child<QLineEdit>(dialog, "edtPath")->setText(c.typedPath);
      Child<QComboBox>(dialog, "cmbOpenMode")->setCurrentIndex(c.index);
      CloseDialog(dialog, c.how);
    });
    QString name = "stale", path = "stale", mode = "stale";
    EXPECT_EQ(InputDirectoryDialog("", "", "explorer", name, path, mode), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(DirectoryDialog, BrowseFillsPathAndOnlyAnEmptyName) {
  struct Case {
    QString name, path;
    std::optional<QString> chosen;
    QString askedDir, nameAfter, pathAfter;
  };
  const Case cases[] = {
      {"", "", QString("/home/u/Documenten/Facturen"), "", "Facturen", "/home/u/Documenten/Facturen"},
      // A name the user typed stays; the current path is where the picker opens.
      {"Mijn map", "/home/u", QString("/home/u/werk"), "/home/u", "Mijn map", "/home/u/werk"},
      // Cancelling the picker changes nothing.
      {"", "/tmp", std::nullopt, "/tmp", "", "/tmp"},
  };
  for (const Case &c : cases) {
    picker.answer = c.chosen;
    picker.calls = 0;
    WhenModal([&](QDialog &dialog) {
      auto *name = Child<QLineEdit>(dialog, "edtName");
      auto *path = Child<QLineEdit>(dialog, "edtPath");
      name->setText(c.name);
      path->setText(c.path);
      Child<QPushButton>(dialog, "btnBrowse")->click();
      EXPECT_EQ(picker.calls, 1);
      EXPECT_EQ(picker.askedParent, &dialog);
      EXPECT_EQ(picker.askedDir, c.askedDir);
      EXPECT_EQ(name->text(), c.nameAfter);
      EXPECT_EQ(path->text(), c.pathAfter);
      CloseDialog(dialog, Close::CancelButton);
    });
    QString name, path, mode;
    EXPECT_FALSE(InputDirectoryDialog("", "", "", name, path, mode));
  }
}

} // namespace
