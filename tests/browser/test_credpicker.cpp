// The credential picker: its layout and how each way of closing it answers.
#include "browser/frm_credpicker.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs AAct on the picker once it is shown modally.
void WhenShown(std::function<void(TCredPickerForm &)> AAct) {
  auto *poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, AAct] {
    auto *picker = qobject_cast<TCredPickerForm *>(QApplication::activeModalWidget());
    if (picker == nullptr) return;
    poll->stop();
    poll->deleteLater();
    AAct(*picker);
  });
  poll->start(5);
}

TEST(CredPicker, Layout) {
  QApplication::setFont(QFont("DejaVu Sans", 9));
  TCredPickerForm picker;
  picker.FListBox->addItems({"anna@voorbeeld.nl", "bert", "carl"});
  picker.FListBox->setCurrentRow(0);
  picker.show();
  EXPECT_EQ(picker.windowTitle(), "Credential kiezen");
  EXPECT_EQ(picker.size(), QSize(340, 260));
  EXPECT_TRUE(picker.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(picker.FListBox->geometry(), QRect(0, 0, 340, 180));
  const struct {
    QPushButton *button;
    QString text;
    int left, width;
  } buttons[] = {
      {picker.FBtnOK, "OK", 12, 80},
      {picker.FBtnDelete, "Verwijderen", 125, 90},
      {picker.FBtnCancel, "Annuleer", 232, 80},
  };
  for (const auto &b : buttons) {
    SCOPED_TRACE(b.text.toStdString());
    EXPECT_EQ(b.button->text(), b.text);
    EXPECT_EQ(b.button->x(), b.left);
    EXPECT_EQ(b.button->width(), b.width);
    EXPECT_EQ(b.button->y(), 188);
  }
  EXPECT_TRUE(picker.FBtnOK->isDefault());
  EXPECT_EQ(picker.DeletedIndex(), -1);
  QDir().mkpath(tvtest::ArtifactsDir());
  EXPECT_TRUE(picker.grab().save(QDir(tvtest::ArtifactsDir()).filePath("credential_picker.png")));
}

TEST(CredPicker, EachWayOutAnswers) {
  const QStringList names{"anna", "bert", "carl"};
  const struct {
    const char *what;
    std::function<void(TCredPickerForm &)> act;
    int result, deleted;
  } cases[] = {
      {"OK on the first row, selected at the start", [](TCredPickerForm &p) { p.FBtnOK->click(); }, 0, -1},
      {"OK on another row",
       [](TCredPickerForm &p) {
         p.FListBox->setCurrentRow(2);
         p.FBtnOK->click();
       },
       2, -1},
      {"double click",
       [](TCredPickerForm &p) {
         p.FListBox->setCurrentRow(1);
         emit p.FListBox->itemDoubleClicked(p.FListBox->item(1));
       },
       1, -1},
      {"Verwijderen",
       [](TCredPickerForm &p) {
         p.FListBox->setCurrentRow(1);
         p.FBtnDelete->click();
       },
       -1, 1},
      {"Annuleer", [](TCredPickerForm &p) { p.FBtnCancel->click(); }, -1, -1},
      {"the close box", [](TCredPickerForm &p) { p.close(); }, -1, -1},
      {"OK and Verwijderen without a selected row stay open",
       [](TCredPickerForm &p) {
         p.FListBox->clearSelection();
         p.FBtnOK->click();
         emit p.FListBox->itemDoubleClicked(p.FListBox->item(0));
         p.FBtnDelete->click();
         EXPECT_TRUE(p.isVisible());
         EXPECT_EQ(p.DeletedIndex(), -1);
         p.FBtnCancel->click();
       },
       -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WhenShown(c.act);
    int deleted = 99;
    EXPECT_EQ(PickCredential(names, deleted), c.result);
    EXPECT_EQ(deleted, c.deleted);
  }
}

TEST(CredPicker, UserNamesShowWithoutBidiControls) {
  QStringList rows;
  WhenShown([&rows](TCredPickerForm &p) {
    for (int i = 0; i < p.FListBox->count(); ++i)
      rows << p.FListBox->item(i)->text();
    p.FBtnCancel->click();
  });
  int deleted = 99;
  PickCredential({QString::fromUtf8("\u202Eanna\u202C"), QString::fromUtf8("be\u200Frt\u2067")}, deleted);
  EXPECT_EQ(rows, QStringList({"anna", "bert"}));
}

TEST(CredPicker, WithoutRowsOnlyCancelCloses) {
  WhenShown([](TCredPickerForm &p) {
    EXPECT_EQ(p.FListBox->count(), 0);
    p.FBtnOK->click();
    p.FBtnDelete->click();
    EXPECT_TRUE(p.isVisible());
    p.FBtnCancel->click();
  });
  int deleted = 99;
  EXPECT_EQ(PickCredential({}, deleted), -1);
  EXPECT_EQ(deleted, -1);
}

} // namespace
