// The desktop windows on a real X server with a window manager (Xvfb and
// openbox, started by the test run). Window state is read as a taskbar reads
// it, from the window manager's properties and the screen's own pixels;
// clicks go through the window, as the server delivers them.
#include "desktop/frm_launcher.h"
#include "desktop/frm_settings.h"
#include "desktop/tv_appicon.h"
#include "desktop/tv_dialogs.h"
#include "desktop/tv_menuprompts.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "support/x11_desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gmock/gmock.h>

#include <X11/keysym.h>

#include <functional>

namespace {

constexpr int kWaitMs = 5000;

uint32_t Win(const QWidget *w) {
  return uint32_t(w->window()->winId());
}

class X11Windows : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(Desktop.Connected());
  }

  // The widget's rectangle on the screen, from the window manager's place of
  // its window.
  QRect OnScreen(const QWidget *w) {
    const QRect top = Desktop.RootGeometry(Win(w));
    return QRect(top.topLeft() + w->mapTo(w->window(), QPoint(0, 0)), w->size());
  }

  // Whether the screen shows something drawn in the widget's rectangle:
  // a hidden control leaves its window's plain background there.
  bool Drawn(const QWidget *w) {
    const QRect r = OnScreen(w);
    const QImage img =
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    if (img.isNull()) return false;
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != first) return true;
    return false;
  }

  // A left click at the widget's centre, delivered to its window.
  static void Click(QWidget *w) {
    QWidget *top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, w->rect().center()));
  }

  bool Mapped(const QWidget *w) {
    return QTest::qWaitFor([&] { return Desktop.Viewable(Win(w)); }, kWaitMs);
  }

  bool OnTop(const QWidget *w) {
    return QTest::qWaitFor([&] { return Desktop.HasState(Win(w), "_NET_WM_STATE_ABOVE"); }, kWaitMs);
  }

  TX11Desktop Desktop;
};

// ---- the settings window ----------------------------------------------------

TEST_F(X11Windows, SettingsKeepEveryControlWhenItWidens) {
  // The font sizes to try on this screen, "9" unless the test run says
  // otherwise (the larger menu font gets the larger screen).
  const QStringList sizes = qEnvironmentVariable("TAVIK_X11_FONT_SIZES", QStringLiteral("9")).split(',');
  for (const QString &size : sizes) {
    const int fontSize = size.toInt();
    SCOPED_TRACE(fontSize);
    QWidget menuWindow; // the owner, hidden as the menu window is
    TSettingsForm form(&menuWindow, false, false, fontSize, nullptr, {});
    form.show();
    ASSERT_TRUE(Mapped(&form));
    const int narrow = Desktop.RootGeometry(Win(&form)).width();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drawn(form.FSectionHeaders[6]); }, kWaitMs));

    // "▶ Bescherming" makes the window too high for the screen: it is rebuilt wider.
    Click(form.FSectionHeaders[6]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop.RootGeometry(Win(&form)).width() > narrow; }, kWaitMs));
    ASSERT_EQ(form.ActiveSection(), 6);
    // Settled at the width of the last build, on screen and in Qt.
    const int wide = form.FChkStartup->width() + 48;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Desktop.RootGeometry(Win(&form)).width() == wide && form.width() == wide; }, kWaitMs));
    ASSERT_TRUE(form.screen()->availableGeometry().contains(Desktop.RootGeometry(Win(&form))));

    std::vector<QWidget *> controls(form.FSectionHeaders.begin(), form.FSectionHeaders.end());
    controls.insert(controls.end(),
                    {form.FChkStartup, form.FChkContextMenu, form.FBtnClose, form.FChkConsent});
    for (QWidget *c : controls) {
      ASSERT_NE(c, nullptr);
      EXPECT_TRUE(QTest::qWaitFor([&] { return Drawn(c); }, kWaitMs)) << c->metaObject()->className();
      const QRect inForm = c->geometry().translated(c->parentWidget()->mapTo(&form, QPoint()));
      EXPECT_TRUE(QRect(QPoint(0, 0), form.size()).contains(inForm))
          << c->metaObject()->className() << " " << inForm.x() << "," << inForm.y() << " " << inForm.width()
          << "x" << inForm.height() << " in " << form.width() << "x" << form.height();
    }

    // And they answer clicks: a box toggles, a header closes its section, "Sluiten" closes.
    Click(form.FChkStartup);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FChkStartup->isChecked(); }, kWaitMs));
    Click(form.FSectionHeaders[6]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ActiveSection() == -1; }, kWaitMs));
    Click(form.FBtnClose);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Desktop.Viewable(Win(&form)); }, kWaitMs));
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
}

// ---- the launcher -------------------------------------------------------------

TEST_F(X11Windows, LauncherStaysOnTopAfterMinimiseAndRestore) {
  TLauncherForm launcher;
  launcher.show();
  ASSERT_TRUE(Mapped(&launcher));
  ASSERT_TRUE(OnTop(&launcher));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    launcher.MinimizeToTaskbar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop.WmState(Win(&launcher)) == 3; }, kWaitMs));
    launcher.RestoreFromTaskbar();
    ASSERT_TRUE(Mapped(&launcher));
    EXPECT_TRUE(OnTop(&launcher)) << Desktop.NetWmState(Win(&launcher)).join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Desktop.RootGeometry(Win(&launcher)).topLeft() == QPoint(10, 10); }, kWaitMs))
        << Desktop.RootGeometry(Win(&launcher)).x() << "," << Desktop.RootGeometry(Win(&launcher)).y();
  }

  // A normal window that the user brings to the front stays below it.
  QWidget other;
  other.setGeometry(0, 0, 500, 400);
  other.show();
  ASSERT_TRUE(Mapped(&other));
  other.activateWindow();
  other.raise();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Desktop.StackIndex(Win(&launcher)) > Desktop.StackIndex(Win(&other)) &&
               Desktop.StackIndex(Win(&other)) >= 0;
      },
      kWaitMs));
}

TEST_F(X11Windows, MinimisedLauncherComesBackWhenATaskbarActivatesIt) {
  TLauncherForm launcher;
  launcher.show();
  ASSERT_TRUE(Mapped(&launcher));
  launcher.MinimizeToTaskbar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop.WmState(Win(&launcher)) == 3; }, kWaitMs));
  ASSERT_FALSE(Desktop.Viewable(Win(&launcher)));

  Desktop.RequestActivate(Win(&launcher));
  // Mapped as a normal window that a later map keeps normal, not only for the
  // moment the window manager shows it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Desktop.Viewable(Win(&launcher)) && Desktop.WmState(Win(&launcher)) == 1 &&
               Desktop.StartHint(Win(&launcher)) == 1;
      },
      kWaitMs));
  // Back as the squircle at its place, on top, as the tool window that has
  // no taskbar button.
  EXPECT_TRUE(OnTop(&launcher));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Desktop.AtomNames(Win(&launcher), "_NET_WM_WINDOW_TYPE")
            .contains("_NET_WM_WINDOW_TYPE_UTILITY");
      },
      kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Desktop.RootGeometry(Win(&launcher)).topLeft() == QPoint(10, 10); }, kWaitMs))
      << Desktop.RootGeometry(Win(&launcher)).x() << "," << Desktop.RootGeometry(Win(&launcher)).y();
  EXPECT_FALSE(launcher.IsMinimizedToTaskbar());
}

// ---- dialogs owned by the hidden menu window -----------------------------------

struct DialogCase {
  const char *Name;
  std::function<void(QWidget *)> Open;
  QStringList Buttons; // texts without their mnemonic marks
};

TEST_F(X11Windows, DialogsOpenCentredOnTheLauncherScreenAboveIt) {
  static const bool translated = InstallDutchTranslations(*qApp);
  ASSERT_TRUE(translated);
  TLauncherForm launcher;
  launcher.show();
  ASSERT_TRUE(Mapped(&launcher));
  const QRect area = launcher.screen()->availableGeometry();

  using tvplatform::IMessageBox;
  const DialogCase cases[] = {
      {"Bevestigen",
       [](QWidget *owner) {
         tvplatform::MessageBoxes().AskYesNo(owner, QStringLiteral("Bevestigen"),
                                             QStringLiteral("Verwijderen?"), IMessageBox::Icon::Question);
       },
       {"Ja", "Nee"}},
      {"import summary",
       [](QWidget *owner) {
         tvplatform::MessageBoxes().Show(owner, QStringLiteral("CSV Import"), QStringLiteral("Klaar."),
                                         IMessageBox::Icon::Information);
       },
       {"OK"}},
      {"Nieuwe map",
       [](QWidget *owner) {
         DialogPrompts().InputQuery(owner, QStringLiteral("Nieuwe map"), QStringLiteral("Naam:"),
                                    QStringLiteral("Nieuwe map"));
       },
       {"OK", "Annuleren"}},
      {"file dialog",
       [](QWidget *owner) {
         tvplatform::FileDialogs().OpenFile(owner, {QStringLiteral("CSV wachtwoordbestand selecteren"),
                                                    QStringLiteral("CSV bestanden (*.csv)|*.csv"), QString(),
                                                    QString()});
       },
       {"Openen", "Annuleren"}},
  };
  for (const DialogCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget menuWindow; // hidden, as the menu window is while a dialog shows
    bool seen = false;
    QRect rect;
    int dialogIndex = -1, launcherIndex = -1;
    QStringList buttons;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget *dialog = QApplication::activeModalWidget();
      if (!dialog || !Desktop.Viewable(Win(dialog))) return;
      // Settled once the window manager lists it.
      dialogIndex = Desktop.StackIndex(Win(dialog));
      if (dialogIndex < 0) return;
      poll.stop();
      seen = true;
      rect = Desktop.RootGeometry(Win(dialog));
      launcherIndex = Desktop.StackIndex(Win(&launcher));
      for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->isVisible()) buttons << b->text().remove(QLatin1Char('&'));
      QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    });
    poll.start();
    QTimer guard; // a dialog that never shows must not hang the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QWidget *dialog = QApplication::activeModalWidget()) static_cast<QDialog *>(dialog)->reject();
    });
    guard.start(kWaitMs * 2);
    c.Open(&menuWindow);
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_LE(std::abs(rect.center().x() - area.center().x()), 40) << rect.x() << "," << rect.y();
    EXPECT_LE(std::abs(rect.center().y() - area.center().y()), 40) << rect.x() << "," << rect.y();
    EXPECT_GT(dialogIndex, launcherIndex);
    for (const QString &b : c.Buttons)
      EXPECT_TRUE(buttons.contains(b)) << b.toStdString() << " in " << buttons.join(',').toStdString();
  }
}

// ---- uninstall, a program of its own ------------------------------------------

TEST_F(X11Windows, UninstallAsksInDutchWithTheProgramIcon) {
  ASSERT_TRUE(Desktop.CanFakeInput());
  QProcess tavik;
  tavik.start(QDir(qEnvironmentVariable("TAVIK_BIN_DIR")).filePath("tavik"), {"/uninstall"});
  ASSERT_TRUE(tavik.waitForStarted());
  uint32_t ask = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (ask = Desktop.ClientNamed("Tavik verwijderen")) && Desktop.Viewable(ask); }, kWaitMs));
  // The program's own icon, not Qt's or none.
  const QImage icon = Desktop.WindowIcon(ask);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon, GeneratedTavikIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32));
  // "J" is the key of "&Ja"; an English "&Yes" would not take it.
  Desktop.RequestActivate(ask);
  Desktop.Key(XK_j);
  uint32_t done = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return (done = Desktop.ClientNamed("Tavik verwijderd")) && Desktop.Viewable(done); }, kWaitMs));
  if (done) {
    Desktop.RequestActivate(done);
    Desktop.Key(XK_Return);
    EXPECT_TRUE(tavik.waitForFinished(kWaitMs));
    EXPECT_EQ(tavik.exitCode(), 0);
  }
  if (tavik.state() != QProcess::NotRunning) {
    tavik.kill();
    tavik.waitForFinished();
  }
}

} // namespace
