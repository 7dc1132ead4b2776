// The launcher icon: a small borderless, always-on-top squircle that shows the
// program's icon with two triangles. The bottom triangle opens or closes the
// menu window below the launcher, the right one shows or hides the browser;
// the body drags, Ctrl+wheel resizes, a double click on the body turns it into
// a minimised window with a taskbar button, and dropped files, program links
// and web links become menu items. Place and size live in tavik.ini, section
// Launcher.
//
// The launcher reaches the menu window and the browser window only through the
// two small interfaces below, which the program wires to its windows; a
// provider that is empty or returns null means that window does not exist, and
// every call on it is skipped.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMenu;
class QTimer;

// What the launcher asks of the menu window.
class ILauncherMenuWindow {
public:
  virtual ~ILauncherMenuWindow() = default;
  virtual bool Visible() const = 0;
  // Shows the menu with its top-left corner at the screen point.
  virtual void ShowMenuAt(int ALeft, int ATop) = 0;
  virtual void HideMenu() = 0;
  virtual void ShowSettings() = 0;
  virtual void ShowAbout() = 0;
  // Each takes a dropped file's full path and returns true when it added a
  // menu item. AddFileFromDrop moves the file itself.
  virtual bool AddAppFromLink(const QString &AFileName) = 0;
  virtual bool AddBookmarkFromURL(const QString &AFileName) = 0;
  virtual bool AddFileFromDrop(const QString &AFileName) = 0;
};

// What the launcher asks of the browser window.
class ILauncherBrowserWindow {
public:
  virtual ~ILauncherBrowserWindow() = default;
  virtual bool Visible() const = 0;
  virtual void HideWithPause() = 0;
  virtual void ShowAndResume() = 0;
};

// The Windows rounding multiply-divide: A * B / C to the nearest integer,
// halves away from zero; C = 0 gives -1.
int MulDiv(int A, int B, int C);

// Fills N points of the superellipse |x|^4 + |y|^4 = R^4 around (CX, CY).
// Point i lies at the angle i * 2 * pi / N; coordinates round half to even.
QPolygon GetSquirclePoints(int CX, int CY, int R, int N);

class TLauncherForm : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMinSize = 48;
  static constexpr int kMaxSize = 128;
  static constexpr int kDefaultSize = 72;
  static constexpr int kDefaultPlace = 10;
  static constexpr int kSquirclePoints = 128;
  static constexpr int kDropHighlightMs = 500;

  // Zones of HitZone.
  enum { hzOutside = 0, hzMenu = 1, hzBrowser = 2, hzBody = 3 };

  // FormCreate: loads the icon, builds the popup, shapes the window, loads
  // its place and registers for drops. No owner, so it stays visible
  // whatever the program's other windows do.
  TLauncherForm();
  // FormDestroy.
  ~TLauncherForm() override;

  // The program sets these; see the file comment.
  std::function<ILauncherMenuWindow *()> MenuWindow;
  std::function<ILauncherBrowserWindow *()> BrowserWindow;

  bool IsMinimizedToTaskbar() const;
  void RestoreFromTaskbar();

  // Form events, called from the Qt event handlers.
  void FormDblClick(int X, int Y);
  void FormMouseDown(Qt::MouseButton Button, int X, int Y);
  void FormMouseMove(int X, int Y);
  void FormMouseUp();
  void FormMouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta, bool &Handled);
  void FormPaint();

  // 0 outside, 2 the right-hand strip (browser), 1 the bottom strip left of
  // it (menu), 3 the body.
  int HitZone(int X, int Y) const;

  // A system command for this window; returns true when it was handled
  // (only the restore command is: it brings the squircle back at its place).
  bool WMSysCommand(unsigned AWParam);
  // Files dropped on the launcher, full paths in drop order.
  void WMDropFiles(const QStringList &AFileNames);

  void MinimizeToTaskbar();
  void RestoreLauncherWindow();
  void ApplyWindowRegion();
  void ApplySize();
  void LoadPosition();
  void SavePosition();
  void EnsureOnScreen();
  void DropTimerTick();

  void MinimizeClick();
  void SettingsClick();
  void AboutClick();

  // Read access for the program, the menu window and tests.
  int LauncherSize() const { return FLauncherSize; }
  bool Dragging() const { return FDragging; }
  bool DropHighlight() const { return FDropHighlight; }
  const QString &SettingsFile() const { return FSettingsFile; }
  const QIcon &TavikIcon() const { return FTavikIcon; }
  QMenu *Popup() const { return FPopup; }
  QTimer *DropTimer() const { return FDropTimer; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  void FormDestroy();
  ILauncherMenuWindow *Menu() const;
  ILauncherBrowserWindow *Browser() const;
  // The window flags of the squircle (tool window) or of the minimised
  // window with a taskbar button.
  void SetToolWindow(bool ATool);

  bool FDragging = false;
  bool FDropHighlight = false;
  QTimer *FDropTimer = nullptr; // owned by the form
  QPoint FDragStart;
  QIcon FTavikIcon;
  QString FSettingsFile;
  QMenu *FPopup = nullptr; // owned by the form
  int FLauncherSize = kDefaultSize;
  int FSavedLeft = kDefaultPlace;
  int FSavedTop = kDefaultPlace;
  // Between MinimizeToTaskbar and RestoreLauncherWindow.
  bool FInTaskbar = false;
};

// The program-wide launcher; set and cleared by the program's main block.
extern TLauncherForm *LauncherForm;
