// Shared fixture of the bookmark bar and dropdown tests: a host panel with the
// bar, a menu model built in code, answered prompts and synthetic input.
#pragma once

#include "browser/frm_bookmarkbar.h"
#include "platform/message_box.h"
#include "store/tv_menuconfig.h"
#include "support/platform_doubles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace bmtest {

inline TMenuNode *Add(TMenuConfig &config, TMenuNode *parent, TMenuItemType type, const QString &name,
                      const QString &path = QString()) {
  TMenuNode *node = config.CreateNewNode(parent, type);
  node->SetName(name);
  node->SetPath(path);
  return node;
}

inline TMenuNode *Bookmark(TMenuConfig &c, TMenuNode *parent, const QString &name) {
  return Add(c, parent, TMenuItemType::mitBookmark, name, "https://" + name.toLower() + ".example/");
}

inline TMenuNode *Folder(TMenuConfig &c, TMenuNode *parent, const QString &name) {
  return Add(c, parent, TMenuItemType::mitFolder, name);
}

inline QStringList Names(const TMenuNode *folder) {
  QStringList names;
  for (const auto &child : folder->Children())
    names << child->Name();
  return names;
}

// The boxes the bar and the dropdown ask: questions only, answered Yes
// unless a test says otherwise.
inline tvtest::TRecordingBoxes QuestionBoxes() {
  tvtest::TRecordingBoxes boxes;
  boxes.Reply = tvplatform::IMessageBox::Answer::Yes;
  boxes.OnAsk = [](const tvtest::TRecordingBoxes::TBox &b) {
    EXPECT_EQ(b.Kind, tvplatform::IMessageBox::Icon::Question);
  };
  return boxes;
}

inline void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  do
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  while (t.elapsed() < ms);
  QApplication::processEvents(); // timers that fell due in the last round
}

inline void SendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The same with the cursor's screen position fixed (W may move meanwhile).
inline void SendMouseAt(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void PressAt(QWidget *w, const QPoint &g) {
  SendMouseAt(w, QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
}
inline void MoveAt(QWidget *w, const QPoint &g) {
  SendMouseAt(w, QEvent::MouseMove, g, Qt::NoButton, Qt::LeftButton);
}
inline void ReleaseAt(QWidget *w, const QPoint &g) {
  SendMouseAt(w, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
}

inline void Press(QWidget *w, const QPoint &at, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonPress, at, b, b);
}
inline void Move(QWidget *w, const QPoint &at, Qt::MouseButtons held = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
inline void Release(QWidget *w, const QPoint &at, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}
inline void Click(QWidget *w, const QPoint &at = QPoint(5, 5), Qt::MouseButton b = Qt::LeftButton) {
  Press(w, at, b);
  Release(w, at, b);
}

// Sends a wheel notch to W; returns whether it was taken.
inline bool Wheel(QWidget *w, int delta, Qt::KeyboardModifiers mods) {
  const QPointF at(5, 5);
  QWheelEvent e(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  e.setAccepted(false);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

// A shown host panel holding the bar, with a model and recorded events.
class BarFixture : public ::testing::Test {
protected:
  void SetUp() override {
    QApplication::setFont(QFont("DejaVu Sans", 9));
    tvplatform::SetMessageBoxes(&Boxes);
    tvplatform::SetInputPrompts(&Prompts);
    Host = std::make_unique<QWidget>();
    Host->setGeometry(40, 40, 400, 30);
    auto *layout = new QVBoxLayout(Host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    Bar = new TBookmarkBar(Host.get());
    layout->addWidget(Bar);
    Bar->SetOnNavigate([this](const QString &url) { Navigated << url; });
    Bar->SetOnOpenNewWindow([this](const QString &url) { NewWindows << url; });
    Bar->SetOnMenuChanged([this] {
      ++MenuChanges;
      Bar->Rebuild();
    });
    Bar->SetOnBarResized([this](int size) { Resized.push_back(size); });
    Host->show();
    Bar->SetMenuConfig(&Config);
  }
  void TearDown() override {
    Host.reset();
    tvplatform::SetInputPrompts(nullptr);
    tvplatform::SetMessageBoxes(nullptr);
  }

  TBookmarkLabel *LabelFor(const TMenuNode *node) const {
    for (TBookmarkLabel *label : Bar->ToolbarLabels())
      if (label->Node == node) return label;
    return nullptr;
  }
  QAction *BarItem(int index) const { return Bar->ToolbarPopup()->actions()[index]; }
  void ClosePopups() {
    Bar->ToolbarPopup()->hide();
    if (Bar->Dropdown()) Bar->Dropdown()->Popup()->hide();
  }

  TMenuConfig Config;
  TMenuNode *Root() const { return Config.BookmarkRoot(); }
  tvtest::TScriptedPrompts Prompts;
  tvtest::TRecordingBoxes Boxes = QuestionBoxes();
  std::unique_ptr<QWidget> Host;
  TBookmarkBar *Bar = nullptr;
  QStringList Navigated, NewWindows;
  std::vector<int> Resized;
  int MenuChanges = 0;
};

} // namespace bmtest
