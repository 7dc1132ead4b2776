/*
 * Tests the input prompts in three ways. It answers the built-in dialog the way a user would,
 * using a zero-delay timer that runs once the blocking prompt's event loop is up. It checks the
 * cancelled answers given when the program's own dialogs are absent. And it checks that InputBox
 * goes through prompts installed with SetInputPrompts.
 */
#include "platform/input_prompts.h"

#include "support/platform_doubles.h"

#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The platform's own dialog, answered the way a user would: typed into and
// confirmed, or cancelled. A cancelled input box gives its default back.
TEST(InputPrompts, TheInputBoxAnswersItsDefaultWhenCancelled) {
  // When cancelled, InputBox returns its default and InputQuery returns nullopt. When accepted,
  // both give the typed text.
  struct Case {
    bool accept;
    QString typed, expected;
    std::optional<QString> query;
  } cases[] = {{false, "getypt", "https://", std::nullopt},
               {true, "https://x.example/", "https://x.example/", QString("https://x.example/")}};
  for (const Case &c : cases) {
    for (bool viaQuery : {false, true}) {
      bool answered = false;
      // The prompt call blocks, so this timer only fires inside the dialog's event loop. answered
      // proves it actually reached a dialog.
      QTimer::singleShot(0, [&c, &answered] {
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Nieuwe bladwijzer");
        EXPECT_EQ(box->labelText(), "URL:");
        EXPECT_EQ(box->textValue(), "https://");
        box->setTextValue(c.typed);
        answered = true;
        c.accept ? box->accept() : box->reject();
      });
      if (viaQuery)
        EXPECT_EQ(tvplatform::InputPrompts().InputQuery(nullptr, "Nieuwe bladwijzer", "URL:", "https://"),
                  c.query);
      else
        EXPECT_EQ(tvplatform::InputBox(nullptr, "Nieuwe bladwijzer", "URL:", "https://"), c.expected);
      EXPECT_TRUE(answered);
    }
  }
}

// Even when they return false, these clear every output argument to empty.
TEST(InputPrompts, WithoutTheProgramsDialogsTheyAnswerAsCancelled) {
  QString a = "x", b = "y", c = "z";
  EXPECT_FALSE(tvplatform::InputPrompts().InputNameValue("T", "URL:", "n", "v", a, b));
  EXPECT_TRUE(a.isEmpty() && b.isEmpty());
  a = b = c = "x";
  EXPECT_FALSE(tvplatform::InputPrompts().InputDirectory("n", "/p", "explorer", a, b, c));
  EXPECT_TRUE(a.isEmpty() && b.isEmpty() && c.isEmpty());
  a = b = "x";
  EXPECT_FALSE(tvplatform::InputPrompts().PickApplication(a, b));
  EXPECT_TRUE(a.isEmpty() && b.isEmpty());
}

// The answers are used in order. The nullopt answers the second call, so InputBox falls back to
// its default "Nieuwe map".
TEST(InputPrompts, TheInputBoxGoesThroughTheInstalledPrompts) {
  tvtest::TScriptedPrompts prompts;
  tvplatform::SetInputPrompts(&prompts);
  prompts.answers = {QString("Werk"), std::nullopt};
  EXPECT_EQ(tvplatform::InputBox(nullptr, "Nieuwe map", "Naam:", ""), "Werk");
  EXPECT_EQ(tvplatform::InputBox(nullptr, "Nieuwe map", "Naam:", "Nieuwe map"), "Nieuwe map");
  // Uninstalled so that later tests get the built-in prompts. asked records each call as title,
  // label and default joined by "|".
  tvplatform::SetInputPrompts(nullptr);
  EXPECT_EQ(prompts.asked, QStringList({"Nieuwe map|Naam:|", "Nieuwe map|Naam:|Nieuwe map"}));
}

} // namespace
