// Test doubles for the platform facilities that several tests replace.
#pragma once

#include "platform/clipboard.h"
#include "platform/input_prompts.h"
#include "platform/message_box.h"
#include "platform/session_watcher.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tvtest {

// A clipboard in memory: what is on it, and whether it came marked secret.
class TFakeClipboard final : public tvplatform::IClipboard {
public:
  void SetSecretText(const QString &text) override {
    Content = text;
    Secret = true;
  }
  void Clear() override {
    Content.reset();
    Secret = false;
  }
  // Something else copied by the user: no secret mark.
  void UserCopies(const QString &text) {
    Content = text;
    Secret = false;
  }

  std::optional<QString> Content; // nothing: empty
  bool Secret = false;
};

// Session events raised by the test itself: Lock and Suspend emit the
// signals as the watcher does when the bus brings them.
class TFakeSessionEvents final : public tvplatform::ISessionEvents {
public:
  void ReleaseSleepDelay() override { ++Releases; }
  void Lock() { Q_EMIT SessionLocked(); }
  void Suspend() { Q_EMIT Suspending(); }

  int Releases = 0;
};

// Answers the input prompts from queues and records what was asked, one line
// per prompt. An empty queue is the user cancelling.
class TScriptedPrompts final : public tvplatform::IInputPrompts {
public:
  std::optional<QString> InputQuery(QWidget *, const QString &caption, const QString &prompt,
                                    const QString &offered) override {
    asked << caption + "|" + prompt + "|" + offered;
    if (answers.empty()) return std::nullopt;
    const std::optional<QString> a = answers.front();
    answers.pop_front();
    return a;
  }
  bool InputNameValue(const QString &caption, const QString &label, const QString &name, const QString &value,
                      QString &newName, QString &newValue) override {
    asked << caption + "|" + label + "|" + name + "|" + value;
    newName.clear();
    newValue.clear();
    if (fields.isEmpty()) return false;
    newName = fields.value(0);
    newValue = fields.value(1);
    return true;
  }
  bool InputDirectory(const QString &name, const QString &path, const QString &mode, QString &newName,
                      QString &newPath, QString &newMode) override {
    asked << "dir|" + name + "|" + path + "|" + mode;
    if (fields.isEmpty()) return false;
    newName = fields.value(0);
    newPath = fields.value(1);
    newMode = fields.value(2);
    return true;
  }
  bool PickApplication(QString &name, QString &path) override {
    asked << "pick";
    name = pickName;
    path = pickPath;
    return !pickName.isEmpty();
  }

  std::deque<std::optional<QString>> answers;
  QString pickName, pickPath; // an empty name: the picker is cancelled
  QStringList fields;         // the dialogs' answers; empty: cancelled
  QStringList asked;
};

// Records every message box and answers its questions: from Replies first,
// in order, then with Reply. All keeps every box in the order it came;
// Shown and Asked hold the messages and the questions apart, so a test can
// clear the one it checks. OnShow and OnAsk see each box as it comes.
class TRecordingBoxes final : public tvplatform::IMessageBox {
public:
  struct TBox {
    QString Caption, Text;
    Icon Kind = Icon::Information;
    bool Question = false;  // a Yes/No question
    bool DefaultNo = false; // asked with No as the default button
  };

  void Show(QWidget *, const QString &caption, const QString &text, Icon icon) override {
    const TBox box{caption, text, icon};
    All.push_back(box);
    Shown.push_back(box);
    if (OnShow) OnShow(box);
  }
  Answer AskYesNo(QWidget *, const QString &caption, const QString &text, Icon icon) override {
    return Ask({caption, text, icon, true, false});
  }
  Answer AskYesNoDefaultNo(QWidget *, const QString &caption, const QString &text, Icon icon) override {
    return Ask({caption, text, icon, true, true});
  }

  // The texts, or "caption: text", of the messages or the questions.
  QStringList Texts() const { return TextsOf(Shown); }
  QStringList Lines() const { return LinesOf(Shown); }
  QStringList AskedTexts() const { return TextsOf(Asked); }
  QStringList AskedLines() const { return LinesOf(Asked); }

  std::vector<TBox> All, Shown, Asked;
  Answer Reply = Answer::No;
  std::deque<Answer> Replies;
  std::function<void(const TBox &)> OnShow, OnAsk;

private:
  Answer Ask(const TBox &box) {
    All.push_back(box);
    Asked.push_back(box);
    if (OnAsk) OnAsk(box);
    if (Replies.empty()) return Reply;
    const Answer a = Replies.front();
    Replies.pop_front();
    return a;
  }
  static QStringList TextsOf(const std::vector<TBox> &boxes) {
    QStringList out;
    for (const TBox &b : boxes)
      out << b.Text;
    return out;
  }
  static QStringList LinesOf(const std::vector<TBox> &boxes) {
    QStringList out;
    for (const TBox &b : boxes)
      out << b.Caption + ": " + b.Text;
    return out;
  }
};

} // namespace tvtest
