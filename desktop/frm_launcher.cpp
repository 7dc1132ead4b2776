#include "desktop/frm_launcher.h"

#include "desktop/tv_appicon.h"
#include "desktop/tv_dialogs.h"
#include "platform/folders.h"
#include "platform/handover.h"
#include "platform/ini_file.h"
#include "platform/window_stacking.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>

TLauncherForm *LauncherForm = nullptr;

namespace {

const QString kSection = QStringLiteral("Launcher");

// Lower-case of the ASCII letters only, so no locale changes an extension.
QString AsciiLower(const QString &s) {
  QString r = s;
  for (QChar &ch : r)
    if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ch = QChar(ch.unicode() + 32);
  return r;
}

// The extension with its dot, or empty; only the file name's last part counts.
QString Extension(const QString &path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash) return QString();
  return AsciiLower(path.mid(dot));
}

// A .desktop file stands in for both kinds of link: Type=Link is a web link,
// anything else a program link.
bool IsDesktopWebLink(const QString &path) {
  const tvplatform::IniFile ini(path);
  return ini.ReadString(QStringLiteral("Desktop Entry"), QStringLiteral("Type"), QString()) ==
         QLatin1String("Link");
}

} // namespace

int MulDiv(int A, int B, int C) {
  if (C == 0) return -1;
  const int64_t num = static_cast<int64_t>(A) * B;
  const int64_t den = C;
  const bool negative = (num < 0) != (den < 0);
  const int64_t an = num < 0 ? -num : num;
  const int64_t ad = den < 0 ? -den : den;
  const int64_t q = (2 * an + ad) / (2 * ad); // halves away from zero
  return static_cast<int>(negative ? -q : q);
}

QPolygon GetSquirclePoints(int CX, int CY, int R, int N) {
  QPolygon pts(std::max(N, 0));
  // The signed square root is the 2/4 power of the superellipse of exponent 4.
  auto s = [](double v) { return v < 0 ? -std::sqrt(-v) : std::sqrt(v); };
  for (int i = 0; i < N; ++i) {
    const double a = i * 2.0 * std::numbers::pi / N;
    // nearbyint rounds half to even in the default rounding mode.
    const int x = CX + static_cast<int>(std::nearbyint(R * s(std::cos(a))));
    const int y = CY + static_cast<int>(std::nearbyint(R * s(std::sin(a))));
    pts.setPoint(i, x, y);
  }
  return pts;
}

TLauncherForm::TLauncherForm() : QWidget(nullptr) {
  setWindowTitle(QStringLiteral("Tavik Launcher"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  SetToolWindow(true);
  setAutoFillBackground(false);
  move(kDefaultPlace, kDefaultPlace);
  resize(kDefaultSize, kDefaultSize);
  FormCreate();
}

TLauncherForm::~TLauncherForm() {
  FormDestroy();
  if (LauncherForm == this) LauncherForm = nullptr;
}

void TLauncherForm::SetToolWindow(bool ATool) {
  // The no-activation hint keeps a click on the launcher from taking the
  // focus from another window; the taskbar form must be activatable so its
  // button restores it.
  Qt::WindowFlags f = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  if (ATool)
    f |= Qt::Tool | Qt::WindowDoesNotAcceptFocus;
  else
    f |= Qt::Window;
  setWindowFlags(f);
}

void TLauncherForm::FormCreate() {
  FDragging = false;
  FLauncherSize = kDefaultSize;

  FSettingsFile = tvplatform::SettingsFilePath();

  // An icon file that exists but can't be read falls back to the
  // application's icon like a missing one, so the launcher is still built.
  const QString icoPath = tvplatform::AssetPath(QStringLiteral("tavik.ico"));
  if (QFileInfo::exists(icoPath)) FTavikIcon = LoadIconFile(icoPath);
  if (FTavikIcon.isNull()) FTavikIcon = ApplicationIcon();
  setWindowIcon(FTavikIcon);

  FPopup = new QMenu(this);
  connect(FPopup->addAction(QStringLiteral("Minimaliseer naar taakbalk")), &QAction::triggered, this,
          [this] { MinimizeClick(); });
  FPopup->addSeparator();
  connect(FPopup->addAction(QStringLiteral("Instellingen...")), &QAction::triggered, this,
          [this] { SettingsClick(); });
  connect(FPopup->addAction(QStringLiteral("Over Tavik...")), &QAction::triggered, this,
          [this] { AboutClick(); });

  ApplyWindowRegion();
  LoadPosition();

  setAcceptDrops(true);

  // Dialogs whose owner is hidden open on the launcher's screen, above it.
  new TDialogPlacement(this);

  FDropTimer = new QTimer(this);
  FDropTimer->setInterval(kDropHighlightMs);
  FDropTimer->setSingleShot(false);
  connect(FDropTimer, &QTimer::timeout, this, [this] { DropTimerTick(); });
}

void TLauncherForm::FormDestroy() {
  FTavikIcon = QIcon();
}

ILauncherMenuWindow *TLauncherForm::Menu() const {
  return MenuWindow ? MenuWindow() : nullptr;
}

ILauncherBrowserWindow *TLauncherForm::Browser() const {
  return BrowserWindow ? BrowserWindow() : nullptr;
}

// The mode, not Qt's window state: that can lag behind the window manager.
bool TLauncherForm::IsMinimizedToTaskbar() const {
  return FInTaskbar;
}

void TLauncherForm::RestoreFromTaskbar() {
  RestoreLauncherWindow();
}

void TLauncherForm::ApplyWindowRegion() {
  const int half = FLauncherSize / 2;
  setMask(QRegion(GetSquirclePoints(half, half, half, kSquirclePoints), Qt::WindingFill));
}

void TLauncherForm::ApplySize() {
  setFixedSize(FLauncherSize, FLauncherSize);
  ApplyWindowRegion();
  update();
}

void TLauncherForm::FormPaint() {
  const int S = FLauncherSize;
  const int cx = S / 2;
  const int cy = S / 2;
  const int w = MulDiv(32, S, 72);
  const int lift = MulDiv(2, S, 72);
  const int c = MulDiv(7, S, 72);
  const int e = MulDiv(12, S, 72);

  QPainter p(this);
  p.setPen(Qt::NoPen);
  p.setBrush(FDropHighlight ? QColor(0xC0, 0xFF, 0xC0) : QColor(Qt::white));
  p.drawPolygon(GetSquirclePoints(cx, cy, S / 2, kSquirclePoints), Qt::WindingFill);

  FTavikIcon.paint(&p, QRect(cx - w / 2, cy - w / 2 - lift, w, w));

  p.setBrush(Qt::black);
  p.setPen(QPen(Qt::black, 1));
  const QPolygon browser({QPoint(S - e - c, cy - c), QPoint(S - e, cy), QPoint(S - e - c, cy + c)});
  const QPolygon menu({QPoint(cx - c, S - e - c), QPoint(cx, S - e), QPoint(cx + c, S - e - c)});
  p.drawPolygon(browser);
  p.drawPolygon(menu);
}

int TLauncherForm::HitZone(int X, int Y) const {
  const int S = FLauncherSize;
  if (X < 0 || Y < 0 || X >= S || Y >= S) return hzOutside;
  const int t = S - MulDiv(12, S, 72) - MulDiv(7, S, 72) - 4;
  if (X > t) return hzBrowser;
  if (Y > t) return hzMenu;
  return hzBody;
}

void TLauncherForm::FormMouseDown(Qt::MouseButton Button, int X, int Y) {
  if (Button == Qt::RightButton) {
    FPopup->popup(mapToGlobal(QPoint(X, Y)));
    return;
  }
  if (Button != Qt::LeftButton) return;
  switch (HitZone(X, Y)) {
  case hzMenu: {
    ILauncherMenuWindow *menu = Menu();
    if (menu && menu->Visible()) {
      menu->HideMenu();
      break;
    }
    if (ILauncherBrowserWindow *browser = Browser(); browser && browser->Visible()) browser->HideWithPause();
    if (menu) menu->ShowMenuAt(x(), y() + height()); // just below the launcher
    break;
  }
  case hzBrowser:
    if (ILauncherBrowserWindow *browser = Browser(); browser && browser->Visible()) {
      browser->HideWithPause();
      break;
    }
    if (ILauncherMenuWindow *menu = Menu(); menu && menu->Visible()) menu->HideMenu();
    if (ILauncherBrowserWindow *browser = Browser()) browser->ShowAndResume();
    break;
  case hzBody:
    FDragging = true;
    FDragStart = QPoint(X, Y);
    break;
  default:
    break;
  }
}

void TLauncherForm::FormMouseMove(int X, int Y) {
  if (FDragging) move(x() + X - FDragStart.x(), y() + Y - FDragStart.y());
}

void TLauncherForm::FormMouseUp() {
  if (!FDragging) return;
  FDragging = false;
  EnsureOnScreen();
  SavePosition();
}

void TLauncherForm::FormMouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta, bool &Handled) {
  if (!(Shift & Qt::ControlModifier)) return;
  const int S = FLauncherSize;
  const int next = std::clamp(WheelDelta > 0 ? S + 8 : S - 8, kMinSize, kMaxSize);
  if (next != S) {
    move(x() + S / 2 - next / 2, y() + S / 2 - next / 2);
    FLauncherSize = next;
    ApplySize();
    SavePosition();
  }
  Handled = true;
}

void TLauncherForm::FormDblClick(int X, int Y) {
  if (HitZone(X, Y) == hzBody) MinimizeToTaskbar();
}

void TLauncherForm::MinimizeToTaskbar() {
  FDragging = false;
  FSavedLeft = x();
  FSavedTop = y();
  hide();
  // A normal top-level window gets the taskbar button with the caption and
  // the icon; Qt has to recreate the native window to change its type.
  SetToolWindow(false);
  showMinimized();
  FInTaskbar = true;
  // A taskbar or pager that activates the window maps it again without the
  // state change reaching Qt; its window shown or focused again is the sign.
  if (QWindow *window = windowHandle()) window->installEventFilter(this);
}

void TLauncherForm::RestoreLauncherWindow() {
  FDragging = false;
  FInTaskbar = false;
  if (QWindow *window = windowHandle()) window->removeEventFilter(this);
  hide();
  SetToolWindow(true);
  // Mapped again with the start hint of the minimised window, it would
  // go straight back to the taskbar.
  tvplatform::SetNormalStartState(windowHandle());
  showNormal();
  move(FSavedLeft, FSavedTop);
  ApplyWindowRegion();
}

bool TLauncherForm::WMSysCommand(unsigned AWParam) {
  if ((AWParam & 0xFFF0u) != tvplatform::kScRestore) return false;
  RestoreLauncherWindow();
  return true;
}

void TLauncherForm::LoadPosition() {
  const tvplatform::IniFile ini(FSettingsFile);
  int left = kDefaultPlace;
  int top = kDefaultPlace;
  if (ini.FileExists()) {
    left = ini.ReadInteger(kSection, QStringLiteral("Left"), kDefaultPlace);
    top = ini.ReadInteger(kSection, QStringLiteral("Top"), kDefaultPlace);
    FLauncherSize =
        std::clamp(ini.ReadInteger(kSection, QStringLiteral("Size"), kDefaultSize), kMinSize, kMaxSize);
  }
  move(left, top);
  ApplySize();
  EnsureOnScreen();
}

void TLauncherForm::SavePosition() {
  // A place that can't be stored is not worth an error box; the launcher
  // keeps working and the next save tries again.
  try {
    tvplatform::IniFile ini(FSettingsFile);
    ini.WriteInteger(kSection, QStringLiteral("Left"), x());
    ini.WriteInteger(kSection, QStringLiteral("Top"), y());
    ini.WriteInteger(kSection, QStringLiteral("Size"), FLauncherSize);
    ini.Save();
  } catch (const std::exception &ex) {
    qWarning("Launcher position not saved: %s", ex.what());
  }
}

void TLauncherForm::EnsureOnScreen() {
  const QPoint centre(x() + FLauncherSize / 2, y() + FLauncherSize / 2);
  // QRect::contains counts the last pixel row and column in, the edge one
  // beyond them out: the work area's right and bottom edges are outside.
  for (const QScreen *screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(centre)) return;
  move(kDefaultPlace, kDefaultPlace);
}

void TLauncherForm::WMDropFiles(const QStringList &AFileNames) {
  int succeeded = 0;
  for (const QString &name : AFileNames) {
    ILauncherMenuWindow *menu = Menu();
    if (!menu) continue;
    const QString ext = Extension(name);
    bool link = false;
    bool webLink = false;
    if (ext == QLatin1String(".lnk")) {
      link = true;
    } else if (ext == QLatin1String(".url")) {
      webLink = true;
    } else if (ext == QLatin1String(".desktop")) {
      (IsDesktopWebLink(name) ? webLink : link) = true;
    }
    if (link || webLink) {
      // A link the menu window refused stays where it is.
      const bool added = link ? menu->AddAppFromLink(name) : menu->AddBookmarkFromURL(name);
      if (added) {
        QFile::remove(name);
        ++succeeded;
      }
    } else if (menu->AddFileFromDrop(name)) {
      ++succeeded;
    }
  }
  if (succeeded > 0) {
    FDropHighlight = true;
    update();
    FDropTimer->stop();
    FDropTimer->start();
  }
}

void TLauncherForm::DropTimerTick() {
  FDropTimer->stop();
  FDropHighlight = false;
  update();
}

void TLauncherForm::MinimizeClick() {
  MinimizeToTaskbar();
}

void TLauncherForm::SettingsClick() {
  if (ILauncherMenuWindow *menu = Menu()) menu->ShowSettings();
}

void TLauncherForm::AboutClick() {
  if (ILauncherMenuWindow *menu = Menu()) menu->ShowAbout();
}

void TLauncherForm::paintEvent(QPaintEvent *) {
  FormPaint();
}

void TLauncherForm::mousePressEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  FormMouseDown(event->button(), pos.x(), pos.y());
}

void TLauncherForm::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  FormMouseMove(pos.x(), pos.y());
}

void TLauncherForm::mouseReleaseEvent(QMouseEvent *) {
  FormMouseUp();
}

void TLauncherForm::mouseDoubleClickEvent(QMouseEvent *event) {
  // As with the system's own order: the double click, then the second press,
  // so a double click on a triangle acts as two clicks. A launcher that has
  // just gone to the taskbar takes no press.
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) FormDblClick(pos.x(), pos.y());
  if (!IsMinimizedToTaskbar()) FormMouseDown(event->button(), pos.x(), pos.y());
}

void TLauncherForm::wheelEvent(QWheelEvent *event) {
  bool handled = false;
  FormMouseWheel(event->modifiers(), event->angleDelta().y(), handled);
  event->setAccepted(handled);
}

void TLauncherForm::dragEnterEvent(QDragEnterEvent *event) {
  const QMimeData *data = event->mimeData();
  if (data && data->hasUrls()) {
    for (const QUrl &url : data->urls()) {
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        return;
      }
    }
  }
  event->ignore();
}

void TLauncherForm::dropEvent(QDropEvent *event) {
  QStringList names;
  if (const QMimeData *data = event->mimeData())
    for (const QUrl &url : data->urls())
      if (url.isLocalFile()) names << url.toLocalFile();
  event->acceptProposedAction();
  WMDropFiles(names);
}

bool TLauncherForm::eventFilter(QObject *watched, QEvent *event) {
  // Exposed, or given the focus, which an iconic window never gets.
  const bool back =
      (event->type() == QEvent::Expose && windowHandle()->isExposed()) || event->type() == QEvent::FocusIn;
  if (back && FInTaskbar && watched == windowHandle())
    QTimer::singleShot(0, this, [this] {
      if (FInTaskbar) WMSysCommand(tvplatform::kScRestore);
    });
  return QWidget::eventFilter(watched, event);
}

void TLauncherForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The window manager may drop the stay-on-top state of a window hidden and
  // shown again (by a restore, or by the browser's full screen); asked again
  // once the window is mapped, which is after this event, it keeps it.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) tvplatform::RequestStaysOnTop(windowHandle());
  });
}

void TLauncherForm::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // The taskbar button (or the window manager) brought the minimised
  // launcher back: that is the restore command. Our own restore switches
  // back to the tool window first, so it does not come here again.
  const auto *change = static_cast<QWindowStateChangeEvent *>(event);
  if ((change->oldState() & Qt::WindowMinimized) && !isMinimized() && windowType() != Qt::Tool && isVisible())
    QTimer::singleShot(0, this, [this] {
      if (windowType() != Qt::Tool && !isMinimized()) WMSysCommand(tvplatform::kScRestore);
    });
}
