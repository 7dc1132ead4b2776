#include "desktop/tv_secretedit.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(SecretEdit, StarMaskShowsStarsAndLeavesOtherHintsAlone) {
  TStarMaskStyle style;
  QLineEdit edit;
  edit.setStyle(&style);
  edit.setEchoMode(QLineEdit::Password);
  edit.setText(QStringLiteral("geheim"));
  EXPECT_EQ(edit.displayText(), QStringLiteral("******"));
  EXPECT_EQ(style.styleHint(QStyle::SH_LineEdit_PasswordMaskDelay, nullptr, &edit, nullptr),
            style.baseStyle()->styleHint(QStyle::SH_LineEdit_PasswordMaskDelay, nullptr, &edit));
}

TEST(SecretEdit, WipeZeroesTheTypedCharactersInPlaceAndEmptiesTheEdit) {
  QLineEdit edit;
  edit.setEchoMode(QLineEdit::Password);
  // Typed, so the text lives in the edit's own heap storage.
  for (const QChar ch : QStringLiteral("s3cr3t"))
    edit.insert(QString(ch));
  // Shares the edit's storage: what the wipe zeroes, this copy shows.
  const QString shared = edit.text();
  ASSERT_EQ(shared, QStringLiteral("s3cr3t"));
  WipeLineEdit(&edit);
  EXPECT_EQ(shared, QString(6, QChar(0)));
  EXPECT_TRUE(edit.text().isEmpty());
}

TEST(SecretEdit, WipeIgnoresNoEditAnEmptyOneAndALiteral) {
  WipeLineEdit(nullptr);
  QLineEdit empty;
  WipeLineEdit(&empty);
  EXPECT_TRUE(empty.text().isEmpty());
  // A literal's storage is read-only: it is left as it is, the edit emptied.
  QLineEdit literal;
  literal.setText(QStringLiteral("vast"));
  WipeLineEdit(&literal);
  EXPECT_TRUE(literal.text().isEmpty());
}

} // namespace
