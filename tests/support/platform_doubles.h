// Test doubles for the platform facilities that several tests replace.
#pragma once

#include "platform/clipboard.h"
#include "platform/input_prompts.h"
#include "platform/session_watcher.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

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

} // namespace tvtest
