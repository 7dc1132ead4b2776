#include "browser/frm_bookmarkbar.h"

#include "browser/tv_menurowpainter.h"
#include "browser/tv_treerows.h"
#include "platform/input_prompts.h"
#include "platform/message_box.h"
#include "store/tv_menuconfig.h"
#include "store/tv_utils.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Runs a change of the bookmark tree; one that would nest it deeper than
// the store loads is refused with its reason shown. Returns Change's result,
// or a value-initialised one when refused.
template <class TChange> auto RefusingTooDeep(QWidget *parent, TChange change) -> decltype(change()) {
  try {
    return change();
  } catch (const EMenuTooDeep &e) {
    tvplatform::MessageBoxes().Show(parent, QStringLiteral("Fout"), QString::fromUtf8(e.what()),
                                    tvplatform::IMessageBox::Icon::Warning);
    return {};
  }
}

const QString kFolderClosedMark = QStringLiteral("\u25B8 "); // ▸
const QString kFolderOpenMark = QStringLiteral("\u25BE ");   // ▾
const QString kConfirmCaption = QStringLiteral("Bevestigen");

constexpr int kScrollButtonWidth = 24;
constexpr int kScrollStep = 80;
constexpr int kClickSlack = 10;
constexpr int kIndicatorHeight = 14;
// A row's drag is armed this long after the press and starts once the
// cursor moved this far.
constexpr int kDragDelayMs = 150;
constexpr int kDragThreshold = 4;

// The absolute pixel height of a font as the device draws it.
int FontPixels(const QFont &font, const QPaintDevice *device) {
  if (font.pixelSize() > 0) return font.pixelSize();
  const int dpi = device ? device->logicalDpiY() : 96;
  return qRound(font.pointSizeF() * dpi / 72.0);
}

void PaintBackground(QWidget *w, const QColor &color) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, color);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void SetFontColor(QWidget *w, const QColor &color) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, color);
  w->setPalette(pal);
}

bool IsFolder(const TMenuNode *node) {
  return node && node->ItemType() == TMenuItemType::mitFolder;
}
bool IsBookmark(const TMenuNode *node) {
  return node && node->ItemType() == TMenuItemType::mitBookmark;
}

// Redrawing of a widget is held off while it is rebuilt and resumed on
// every way out.
class TRedrawPause {
public:
  explicit TRedrawPause(QWidget *w) : FWidget(w) { FWidget->setUpdatesEnabled(false); }
  ~TRedrawPause() {
    FWidget->setUpdatesEnabled(true);
    FWidget->update();
  }
  TRedrawPause(const TRedrawPause &) = delete;
  TRedrawPause &operator=(const TRedrawPause &) = delete;

private:
  QWidget *FWidget;
};

// A widget that paints through a callback (the indicators' arrows).
class TPaintBox : public QWidget {
public:
  using QWidget::QWidget;
  std::function<void(QWidget &)> OnPaint;

protected:
  void paintEvent(QPaintEvent *) override {
    if (OnPaint) OnPaint(*this);
  }
};

QRect GlobalRect(const QWidget *w) {
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

QString TruncateBookmarkCaption(const QString &text) {
  const QString shown = StripBidiControls(text);
  if (shown.size() <= 50) return shown;
  return shown.left(50) + QStringLiteral("...");
}

bool FolderHasBookmarks(const TMenuNode *folder) {
  // Folders are searched in order with a stack of their own, so any depth
  // is searched; other kinds are passed over with what they hold.
  std::vector<const TMenuNode *> pending{folder};
  while (!pending.empty()) {
    const TMenuNode *f = pending.back();
    pending.pop_back();
    const TMenuNodeList &children = f->Children();
    for (const auto &child : children)
      if (child->ItemType() == TMenuItemType::mitBookmark) return true;
    for (int i = children.Count() - 1; i >= 0; --i)
      if (children[i]->ItemType() == TMenuItemType::mitFolder) pending.push_back(children[i]);
  }
  return false;
}

// ---------------------------------------------------------------------------
// TBookmarkBar

TBookmarkBar::TBookmarkBar(QWidget *AOwner) : QFrame(AOwner) {
  resize(400, 30);
  pnlToolbar = new QWidget(this);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  pnlToolbar->setGeometry(rect());
  PaintBackground(pnlToolbar, MenuColours().Menu);

  FToolbarPopup = new QMenu(this);
  const std::pair<const char *, void (TBookmarkBar::*)()> items[] = {
      {"Open in nieuw venster", &TBookmarkBar::OpenInNewWindowClick},
      {nullptr, nullptr},
      {"Map toevoegen", &TBookmarkBar::AddFolderClick},
      {"Verwijderen", &TBookmarkBar::DeleteClick},
      {"Knippen", &TBookmarkBar::CutClick},
      {"Plakken", &TBookmarkBar::PasteClick},
  };
  for (const auto &[caption, handler] : items) {
    if (!caption) {
      FToolbarPopup->addSeparator();
      continue;
    }
    QAction *action = FToolbarPopup->addAction(QString::fromUtf8(caption));
    connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
  }

  FScrollPanel = new QWidget(pnlToolbar);
  FScrollPanel->setObjectName(QStringLiteral("FScrollPanel"));
  PaintBackground(FScrollPanel, MenuColours().Menu);
  FScrollPanel->setGeometry(0, 0, 0, pnlToolbar->height());
  pnlToolbar->installEventFilter(this);
  FScrollPanel->installEventFilter(this);

  FScrollTimer = new QTimer(this);
  FScrollTimer->setInterval(80);
  connect(FScrollTimer, &QTimer::timeout, this, &TBookmarkBar::ScrollTimerTick);

  const std::pair<QLabel **, const char *> buttons[] = {{&FBtnLeft, "\u25C0"}, {&FBtnRight, "\u25B6"}};
  for (const auto &[button, caption] : buttons) {
    auto *b = new QLabel(QString::fromUtf8(caption), pnlToolbar);
    b->setAlignment(Qt::AlignCenter);
    b->setFont(pnlToolbar->font());
    SetFontColor(b, MenuColours().MenuText);
    PaintBackground(b, MenuColours().Menu);
    b->resize(kScrollButtonWidth, pnlToolbar->height());
    b->setCursor(Qt::PointingHandCursor);
    b->installEventFilter(this);
    b->hide();
    *button = b;
  }
  FBtnLeft->setObjectName(QStringLiteral("FBtnLeft"));
  FBtnRight->setObjectName(QStringLiteral("FBtnRight"));
}

TBookmarkBar::~TBookmarkBar() {
  std::unique_ptr<TBookmarkDropdownForm> dropdown = std::move(FDropdown);
  dropdown.reset();
  for (TBookmarkLabel *label : FToolbarLabels)
    delete label;
  FToolbarLabels.clear();
}

void TBookmarkBar::SetMenuConfig(TMenuConfig *AConfig) {
  FMenuConfig = AConfig;
}

void TBookmarkBar::Rebuild() {
  // The host rebuilds after changes made elsewhere; a dropdown left open on
  // a folder that is gone would show freed nodes.
  if (FActiveFolder && !IsBookmarkNode(FActiveFolder)) CloseDropdown();
  BuildLabels();
  UpdateScrollButtons();
}

void TBookmarkBar::BuildLabels() {
  for (TBookmarkLabel *label : FToolbarLabels) {
    // A label may be the one whose event led here; it goes once that event
    // is done and no longer stands for any node meanwhile.
    label->Node = nullptr;
    label->hide();
    label->deleteLater();
  }
  FToolbarLabels.clear();
  FScrollOffset = 0;
  if (!FMenuConfig) {
    // No stale width from an earlier model, so no scroll buttons on an
    // empty bar.
    FContentWidth = 0;
    return;
  }

  const int h = pnlToolbar->height();
  FScrollPanel->resize(FScrollPanel->width(), h);
  int x = 4;
  for (const auto &child : FMenuConfig->BookmarkRoot()->Children()) {
    TMenuNode *node = child.get();
    QFont font = pnlToolbar->font();
    QString caption;
    if (node->ItemType() == TMenuItemType::mitBookmark) {
      caption = TruncateBookmarkCaption(node->Name());
    } else if (node->ItemType() == TMenuItemType::mitFolder && FolderHasBookmarks(node)) {
      caption = kFolderClosedMark + TruncateBookmarkCaption(node->Name());
      font.setBold(true);
    } else {
      continue;
    }
    auto *label = new TBookmarkLabel(FScrollPanel);
    label->Node = node;
    label->setFont(font);
    SetFontColor(label, MenuColours().MenuText);
    label->setText(caption);
    label->setAlignment(Qt::AlignCenter);
    const int width = QFontMetrics(font).horizontalAdvance(caption) + 24;
    label->setGeometry(x, 0, width, h);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    label->show();
    FToolbarLabels.push_back(label);
    x += width + 4;
  }
  FContentWidth = x;
  FScrollPanel->resize(x, h);
}

void TBookmarkBar::UpdateScrollButtons() {
  const int cw = pnlToolbar->width();
  if (cw <= 0) return;
  const int h = pnlToolbar->height();
  if (FContentWidth > cw) {
    for (QLabel *b : {FBtnLeft, FBtnRight}) {
      b->setFont(pnlToolbar->font());
      SetFontColor(b, MenuColours().MenuText);
      b->resize(kScrollButtonWidth, h);
      b->show();
      b->raise();
    }
    FBtnLeft->move(0, 0);
    FBtnRight->move(cw - kScrollButtonWidth, 0);
    FScrollPanel->move(kScrollButtonWidth - FScrollOffset, 0);
  } else {
    FBtnLeft->hide();
    FBtnRight->hide();
    FScrollPanel->move(0, 0);
  }
  FScrollPanel->resize(FContentWidth, FScrollPanel->height());
}

int TBookmarkBar::ScrollMax() const {
  return FContentWidth - pnlToolbar->width() + 48;
}

void TBookmarkBar::ScrollLeft() {
  FScrollOffset = std::max(0, FScrollOffset - kScrollStep);
  UpdateScrollButtons();
}

void TBookmarkBar::ScrollRight() {
  FScrollOffset = std::max(0, std::min(FScrollOffset + kScrollStep, ScrollMax()));
  UpdateScrollButtons();
}

void TBookmarkBar::ScrollButtonMouseDown(QLabel *button, QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  FScrollDirection = button == FBtnLeft ? -1 : 1;
  ScrollTimerTick();
  FScrollTimer->start();
}

void TBookmarkBar::ScrollButtonMouseUp() {
  FScrollTimer->stop();
}

void TBookmarkBar::ScrollTimerTick() {
  if (FScrollDirection < 0)
    ScrollLeft();
  else
    ScrollRight();
}

void TBookmarkBar::StartDragScroll(QMouseEvent *event) {
  FDragging = true;
  FDragStartX = qRound(event->globalPosition().x());
  FDragStartOffset = FScrollOffset;
  pnlToolbar->setCursor(Qt::SizeHorCursor);
}

void TBookmarkBar::DragScrollTo(int cursorX) {
  const int max = std::max(0, ScrollMax());
  FScrollOffset = std::clamp(FDragStartX + FDragStartOffset - cursorX, 0, max);
  UpdateScrollButtons();
}

void TBookmarkBar::EndDragScroll() {
  FDragging = false;
  pnlToolbar->unsetCursor();
}

void TBookmarkBar::BarMouseDown(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    StartDragScroll(event);
  } else if (event->button() == Qt::RightButton) {
    FToolbarContextNode = nullptr;
    ShowPopup(event->globalPosition().toPoint());
  }
}

void TBookmarkBar::BarMouseMove(QMouseEvent *event) {
  if (FDragging) DragScrollTo(qRound(event->globalPosition().x()));
}

void TBookmarkBar::BarMouseUp(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) EndDragScroll();
}

void TBookmarkBar::LabelMouseDown(TBookmarkLabel *label, QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    StartDragScroll(event);
  } else if (event->button() == Qt::RightButton) {
    FToolbarContextNode = label->Node;
    ShowPopup(event->globalPosition().toPoint());
  }
}

void TBookmarkBar::LabelMouseMove(TBookmarkLabel *, QMouseEvent *event) {
  if (FDragging) DragScrollTo(qRound(event->globalPosition().x()));
}

void TBookmarkBar::LabelMouseUp(TBookmarkLabel *label, QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = qRound(event->globalPosition().x());
  EndDragScroll();
  if (std::abs(x - FDragStartX) > kClickSlack) return; // it was a drag
  TMenuNode *node = label->Node;
  if (IsFolder(node))
    ToggleFolderDropdown(label);
  else if (IsBookmark(node))
    OpenBookmark(node);
}

void TBookmarkBar::LabelMouseEnter(TBookmarkLabel *label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  SetFontColor(label, MenuColours().MenuText);
  PaintBackground(label, Qt::white);
}

void TBookmarkBar::LabelMouseLeave(TBookmarkLabel *label) {
  QFont font = label->font();
  font.setBold(IsFolder(label->Node));
  label->setFont(font);
  SetFontColor(label, MenuColours().MenuText);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, MenuColours().Menu);
  label->setPalette(pal);
  label->setAutoFillBackground(false);
}

void TBookmarkBar::OpenBookmark(TMenuNode *node) {
  if (node->Path().isEmpty()) return;
  const QString url = node->Path();
  CloseDropdown();
  if (FOnNavigate) FOnNavigate(url);
}

void TBookmarkBar::ToggleFolderDropdown(TBookmarkLabel *label) {
  TMenuNode *folder = label->Node;
  if (folder == FActiveFolder && IsDropdownVisible()) {
    CloseDropdown();
    return;
  }
  ResetFolderCaptions();
  FActiveFolder = folder;
  label->setText(kFolderOpenMark + TruncateBookmarkCaption(folder->Name()));
  if (!FDropdown) {
    FDropdown = std::make_unique<TBookmarkDropdownForm>(this);
    FDropdown->SetOnMenuChanged([this] { DropdownMenuChanged(); });
    FDropdown->SetOnNavigate(FOnNavigate);
  }
  FDropdown->SetTreeFontSize(pnlToolbar->font().pointSize());
  ShowDropdownAt(label);
}

void TBookmarkBar::ShowDropdownAt(TBookmarkLabel *label) {
  const int left = FScrollPanel->mapToGlobal(QPoint(label->x(), 0)).x();
  const int top = pnlToolbar->mapToGlobal(QPoint(0, pnlToolbar->height())).y();
  FDropdown->ShowFolder(label->Node, left, top);
}

void TBookmarkBar::ResetFolderCaptions() {
  for (TBookmarkLabel *label : FToolbarLabels)
    if (IsFolder(label->Node))
      label->setText(kFolderClosedMark + TruncateBookmarkCaption(label->Node->Name()));
}

void TBookmarkBar::CloseDropdown() {
  FActiveFolder = nullptr;
  if (FDropdown && FDropdown->isVisible()) FDropdown->hide();
  ResetFolderCaptions();
}

bool TBookmarkBar::IsDropdownVisible() const {
  return FDropdown && FDropdown->isVisible();
}

void TBookmarkBar::DropdownMenuChanged() {
  FireMenuChanged();
  BuildLabels();
}

void TBookmarkBar::FireMenuChanged() {
  if (FOnMenuChanged) FOnMenuChanged();
}

void TBookmarkBar::ShowPopup(const QPoint &globalPos) {
  const QList<QAction *> items = FToolbarPopup->actions();
  const bool onLabel = FToolbarContextNode != nullptr;
  const bool bookmark = IsBookmark(FToolbarContextNode);
  items[0]->setVisible(bookmark);
  items[1]->setVisible(bookmark);
  items[2]->setVisible(true);
  items[3]->setVisible(onLabel);
  items[4]->setVisible(onLabel);
  items[5]->setVisible(true);
  items[5]->setEnabled(ClipboardNode() != nullptr);
  FToolbarPopup->popup(globalPos);
}

bool TBookmarkBar::IsBookmarkNode(const TMenuNode *node) const {
  return node && FMenuConfig && node != FMenuConfig->BookmarkRoot() &&
         FMenuConfig->BookmarkRoot()->HasInSubtree(node);
}

TMenuNode *TBookmarkBar::BookmarkRoot() const {
  return FMenuConfig ? FMenuConfig->BookmarkRoot() : nullptr;
}

TMenuNode *TBookmarkBar::ClipboardNode() {
  return FCut.Node(BookmarkRoot());
}

TBookmarkLabel *TBookmarkBar::LabelOf(const TMenuNode *node) const {
  for (TBookmarkLabel *label : FToolbarLabels)
    if (label->Node == node) return label;
  return nullptr;
}

void TBookmarkBar::OpenInNewWindowClick() {
  if (!IsBookmarkNode(FToolbarContextNode) || FToolbarContextNode->Path().isEmpty()) return;
  if (FOnOpenNewWindow) FOnOpenNewWindow(FToolbarContextNode->Path());
}

void TBookmarkBar::AddFolderClick() {
  if (!FMenuConfig) return;
  // Every question here serves events: a lock meanwhile may close the window
  // this bar belongs to.
  const QPointer<TBookmarkBar> self(this);
  const QString name =
      tvplatform::InputBox(nullptr, QStringLiteral("Nieuwe map"), QStringLiteral("Naam:"), QString());
  if (!self || name.isEmpty() || !FMenuConfig) return;
  TMenuNode *folder = FMenuConfig->CreateNewNode(FMenuConfig->BookmarkRoot(), TMenuItemType::mitFolder);
  folder->SetName(name);
  FireMenuChanged();
  BuildLabels();
  UpdateScrollButtons();
}

void TBookmarkBar::DeleteClick() {
  TMenuNode *node = FToolbarContextNode;
  if (!IsBookmarkNode(node)) return;
  const QString text = QStringLiteral("\"%1\" verwijderen?").arg(node->Name());
  const QPointer<TBookmarkBar> self(this);
  if (tvplatform::MessageBoxes().AskYesNo(window(), kConfirmCaption, text,
                                          tvplatform::IMessageBox::Icon::Question) !=
          tvplatform::IMessageBox::Answer::Yes ||
      !self)
    return;
  if (!IsBookmarkNode(node)) return; // gone while the question was open
  CloseDropdown();
  FCut.ForgetWithin(node, BookmarkRoot());
  node->Parent()->Children().Remove(node);
  FToolbarContextNode = nullptr;
  FireMenuChanged();
  BuildLabels();
  UpdateScrollButtons();
}

void TBookmarkBar::CutClick() {
  if (IsBookmarkNode(FToolbarContextNode)) FCut.Cut(FToolbarContextNode);
}

void TBookmarkBar::PasteClick() {
  TMenuNode *moved = ClipboardNode();
  if (!moved || !FMenuConfig) return;
  TMenuNode *context = IsBookmarkNode(FToolbarContextNode) ? FToolbarContextNode : nullptr;
  // Off a label: at the end of the bar. A refused paste stays remembered.
  if (!RefusingTooDeep(window(), [&] { return PasteCutNode(*moved, context, FMenuConfig->BookmarkRoot()); }))
    return;
  FCut.Clear();
  CloseDropdown();
  FireMenuChanged();
  BuildLabels();
  UpdateScrollButtons();
}

bool TBookmarkBar::LabelDragOver(TBookmarkLabel *label) const {
  return FDropdown && FDropdown->FTreeView->Dragging() && IsFolder(label->Node);
}

void TBookmarkBar::LabelDragDrop(TBookmarkLabel *label) {
  // Called for the drop that ends the dropdown's drag, once the drag is over.
  const TDropdownItem *row = FDropdown ? FDropdown->DragItem() : nullptr;
  if (!row || !row->Node || !IsFolder(label->Node)) return;
  TMenuNode *target = label->Node;
  TMenuNode *dragged = row->Node;
  if (!RefusingTooDeep(window(), [&] { return dragged->MoveByZone(TDropZone::dzInto, target, nullptr); }))
    return;
  FDropdown->FTreeView->ClearDragRow();
  CloseDropdown();
  FDropdown->DoMenuChanged();
}

void TBookmarkBar::ApplyFontSize(int ASize) {
  TRedrawPause pause(pnlToolbar);
  QFont font = pnlToolbar->font();
  font.setPointSize(ASize);
  pnlToolbar->setFont(font);
  if (QWidget *host = parentWidget()) host->setFixedHeight(FontPixels(font, pnlToolbar) + 8);
  BuildLabels();
  UpdateScrollButtons();
}

void TBookmarkBar::SetFontSize(int ASize) {
  if (ASize < 7 || ASize > 24 || ASize == pnlToolbar->font().pointSize()) return;
  ApplyFontSize(ASize);
}

void TBookmarkBar::wheelEvent(QWheelEvent *event) {
  WMMouseWheel(event);
}

void TBookmarkBar::WMMouseWheel(QWheelEvent *event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QFrame::wheelEvent(event);
    return;
  }
  event->accept(); // never passed on with Ctrl, also when out of range
  const int size = pnlToolbar->font().pointSize() + (event->angleDelta().y() > 0 ? 1 : -1);
  if (size < 7 || size > 24) return;
  ApplyFontSize(size);
  if (FOnBarResized) FOnBarResized(size);
  if (IsDropdownVisible() && FActiveFolder) {
    if (TBookmarkLabel *label = LabelOf(FActiveFolder)) {
      FDropdown->SetTreeFontSize(size);
      ShowDropdownAt(label);
    }
  }
}

void TBookmarkBar::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  SizeChanged();
}

void TBookmarkBar::SizeChanged() {
  if (!pnlToolbar || !FScrollPanel) return;
  pnlToolbar->setGeometry(rect());
  // The host's new height may arrive after the labels were built; they keep
  // the bar's height.
  const int h = pnlToolbar->height();
  FScrollPanel->resize(FScrollPanel->width(), h);
  for (TBookmarkLabel *label : FToolbarLabels)
    label->resize(label->width(), h);
  if (FMenuConfig) UpdateScrollButtons();
}

bool TBookmarkBar::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                     type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
  auto *me = mouse ? static_cast<QMouseEvent *>(event) : nullptr;
  if (watched == FBtnLeft || watched == FBtnRight) {
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      ScrollButtonMouseDown(static_cast<QLabel *>(watched), me);
      return true;
    }
    if (type == QEvent::MouseButtonRelease) {
      ScrollButtonMouseUp();
      return true;
    }
    return QFrame::eventFilter(watched, event);
  }
  if (type == QEvent::Wheel && (static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier)) {
    // Ctrl+wheel anywhere on the bar sizes its font; the labels and panels
    // would otherwise keep it from the bar.
    WMMouseWheel(static_cast<QWheelEvent *>(event));
    return true;
  }
  if (watched == pnlToolbar || watched == FScrollPanel) {
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
      BarMouseDown(me);
    else if (type == QEvent::MouseMove)
      BarMouseMove(me);
    else if (type == QEvent::MouseButtonRelease)
      BarMouseUp(me);
    else
      return QFrame::eventFilter(watched, event);
    return true;
  }
  auto *label = qobject_cast<TBookmarkLabel *>(watched);
  if (!label || !label->Node) return QFrame::eventFilter(watched, event);
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
    LabelMouseDown(label, me);
    return true;
  case QEvent::MouseMove:
    LabelMouseMove(label, me);
    return true;
  case QEvent::MouseButtonRelease:
    LabelMouseUp(label, me);
    return true;
  case QEvent::Enter:
    LabelMouseEnter(label);
    return false;
  case QEvent::Leave:
    LabelMouseLeave(label);
    return false;
  default:
    return QFrame::eventFilter(watched, event);
  }
}

// ---------------------------------------------------------------------------
// TBookmarkDropdownForm

TBookmarkDropdownForm::TBookmarkDropdownForm(TBookmarkBar *AOwner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FOwnerBar(AOwner) {
  PaintBackground(this, MenuColours().Menu);
  FClient = new QWidget(this);
  FClient->move(2, 2);

  LoadGlobeIcon();

  FPopup = new QMenu(this);
  const std::pair<const char *, void (TBookmarkDropdownForm::*)()> items[] = {
      {"Bewerken", &TBookmarkDropdownForm::EditClick},
      {"Verwijderen", &TBookmarkDropdownForm::DeleteClick},
      {"Knippen", &TBookmarkDropdownForm::CutClick},
      {"Plakken", &TBookmarkDropdownForm::PasteClick},
      {"Openen", &TBookmarkDropdownForm::OpenClick},
      {"Open in nieuw venster", &TBookmarkDropdownForm::OpenInNewWindowClick},
      {nullptr, nullptr},
      {"Map toevoegen", &TBookmarkDropdownForm::AddFolderClick},
      {"Bladwijzer toevoegen", &TBookmarkDropdownForm::AddBookmarkClick},
  };
  for (const auto &[caption, handler] : items) {
    if (!caption) {
      FPopup->addSeparator();
      continue;
    }
    QAction *action = FPopup->addAction(QString::fromUtf8(caption));
    connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
  }

  FTreeView = new TMenuTreeView(FClient);
  FTreeView->setObjectName(QStringLiteral("FTreeView"));
  FTreeView->setExpandsOnDoubleClick(false);
  FTreeView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  FTreeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FTreeView->SetDragArming(kDragDelayMs, kDragThreshold);
  QFont treeFont = QApplication::font();
  treeFont.setPixelSize(12);
  FTreeView->setFont(treeFont);
  FTreeView->SetItemHeight(RowHeight());
  PaintBackground(FTreeView->viewport(), MenuColours().Menu);
  FTreeView->OnCustomDrawItem = [this](QPainter &canvas, QTreeWidgetItem *row, const QRect &rect) {
    TreeCustomDrawItem(canvas, static_cast<const TDropdownItem *>(row), rect);
  };
  FTreeView->OnMouseWheel = [this](QWheelEvent *event) {
    bool handled = false;
    WMMouseWheel(event, handled);
    return handled;
  };
  FTreeView->OnMouseDown = [this](Qt::MouseButton button, QPoint pos) { TreeMouseDown(button, pos); };
  FTreeView->OnMouseUp = [this](Qt::MouseButton button, QPoint pos) { TreeMouseUp(button, pos); };
  FTreeView->OnDragOver = [this](QObject *, QPoint pos, bool &accept) {
    accept = DragOverAt(FTreeView->viewport()->mapToGlobal(pos));
  };
  FTreeView->OnDragDrop = [this](QObject *, QPoint) {
    if (FDragLabel)
      FOwnerBar->LabelDragDrop(FDragLabel);
    else
      TreeDragDrop();
  };
  FTreeView->OnEndDrag = [this] {
    FDragLabel = nullptr;
    TreeEndDrag();
  };
  FTreeView->installEventFilter(this); // Esc

  const std::pair<QWidget **, QWidget **> strips[] = {{&FIndicatorTop, &FPaintTop},
                                                      {&FIndicatorBottom, &FPaintBottom}};
  for (const auto &[strip, box] : strips) {
    auto *panel = new QWidget(FClient);
    PaintBackground(panel, Qt::white);
    panel->resize(100, kIndicatorHeight);
    panel->setCursor(Qt::PointingHandCursor);
    panel->installEventFilter(this);
    panel->hide();
    auto *paint = new TPaintBox(panel);
    const bool up = strip == &FIndicatorTop;
    paint->OnPaint = [this, up](QWidget &w) { PaintIndicator(w, up); };
    paint->installEventFilter(this);
    *strip = panel;
    *box = paint;
  }
  FIndicatorTop->setObjectName(QStringLiteral("FIndicatorTop"));
  FIndicatorBottom->setObjectName(QStringLiteral("FIndicatorBottom"));

  FIndicatorTimer = new QTimer(this);
  FIndicatorTimer->setInterval(80);
  connect(FIndicatorTimer, &QTimer::timeout, this, &TBookmarkDropdownForm::IndicatorTimerTick);
  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setInterval(150);
  FUpdateTimer->setSingleShot(true);
  connect(FUpdateTimer, &QTimer::timeout, this, &TBookmarkDropdownForm::UpdateTimerTick);
}

TBookmarkDropdownForm::~TBookmarkDropdownForm() {
  FIconCache.clear();
}

void TBookmarkDropdownForm::LoadGlobeIcon() {
  QIcon icon = QIcon::fromTheme(QStringLiteral("applications-internet"),
                                QIcon::fromTheme(QStringLiteral("network-workgroup")));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
  if (!icon.isNull()) FGlobeIcon = icon.pixmap(16, 16);
}

void TBookmarkDropdownForm::SetTreeFontSize(int ASize) {
  if (ASize <= 0) return;
  QFont font = FTreeView->font();
  font.setPointSize(ASize);
  FTreeView->setFont(font);
  FTreeView->SetItemHeight(RowHeight());
}

int TBookmarkDropdownForm::TreeFontPixels() const {
  return FontPixels(FTreeView->font(), FTreeView);
}

int TBookmarkDropdownForm::RowHeight() const {
  return MenuRowHeight(TreeFontPixels());
}

void TBookmarkDropdownForm::ShowFolder(TMenuNode *AFolder, int AScreenLeft, int AScreenTop) {
  FFolder = AFolder;
  FContextNode = nullptr;
  FDropTargetNode = nullptr;
  FDropZone = TDropZone::dzNone;
  {
    TRedrawPause pause(FTreeView);
    ClearTreeRows(*FTreeView);
    if (AFolder)
      for (const auto &child : AFolder->Children())
        AddTreeNodes(nullptr, child.get());
  }
  if (FTreeView->topLevelItemCount() == 0) {
    hide();
    return;
  }

  const int r = RowHeight();
  // The delegate answers R; the view must ask again after a font change.
  FTreeView->doItemsLayout();

  const QFontMetrics fm(FTreeView->font());
  int w = 180;
  std::vector<std::pair<const QTreeWidgetItem *, int>> rows; // every row with its level, no recursion
  for (int i = 0; i < FTreeView->topLevelItemCount(); ++i)
    rows.emplace_back(FTreeView->topLevelItem(i), 0);
  while (!rows.empty()) {
    const auto [item, level] = rows.back();
    rows.pop_back();
    w = std::max(w, level * kMenuLevelIndent + 20 + fm.horizontalAdvance(item->text(0)) + 32);
    for (int i = 0; i < item->childCount(); ++i)
      rows.emplace_back(item->child(i), level + 1);
  }

  const QPoint corner(AScreenLeft, AScreenTop);
  const QScreen *screen = QGuiApplication::screenAt(corner);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  // Deeply nested rows would ask for a window far wider than the screen
  // (and an image of that size to draw it); no more than the work area.
  w = std::min(w, std::max(180, work.width() - 4));
  int h = VisibleRowCount() * r + 6;
  h = std::min(h, work.height() * 60 / 100);
  h = std::max(h, 80);

  // The client area lies inside a 2-pixel frame; the tree has no scroll
  // bars of its own, the strips show that more rows exist.
  resize(w + 4, h + 4);
  FClient->setGeometry(2, 2, w, h);
  FTreeView->setGeometry(0, 0, w, h);

  int left = AScreenLeft;
  int top = AScreenTop;
  if (left + width() > work.x() + work.width()) left = work.x() + work.width() - width();
  if (top + height() > work.y() + work.height()) top = work.y() + work.height() - height();
  if (left < work.x()) left = work.x();
  move(left, top);

  show();
  raise();
  activateWindow();
  FTreeView->SyncLayout();
  UpdateIndicators();
}

void TBookmarkDropdownForm::AddTreeNodes(TDropdownItem *parent, TMenuNode *node) {
  BuildMenuRows(node, parent, [this](TMenuNode *n, TDropdownItem *parentRow) -> TDropdownItem * {
    TDropdownItem *item;
    if (n->ItemType() == TMenuItemType::mitBookmark)
      item = new TDropdownItem(n, TruncateBookmarkCaption(n->Name()));
    else if (n->ItemType() == TMenuItemType::mitFolder)
      item = new TDropdownItem(n, StripBidiControls(n->Name()));
    else
      return nullptr;
    if (parentRow)
      parentRow->addChild(item);
    else
      FTreeView->addTopLevelItem(item);
    return item;
  });
}

int TBookmarkDropdownForm::VisibleRowCount() const {
  return FTreeView->VisibleRowCount();
}

TDropdownItem *TBookmarkDropdownForm::RowAt(QPoint viewportPos) const {
  return static_cast<TDropdownItem *>(FTreeView->itemAt(viewportPos));
}

TDropdownItem *TBookmarkDropdownForm::DragItem() const {
  return static_cast<TDropdownItem *>(FTreeView->DragRow());
}

const QImage *TBookmarkDropdownForm::GetFavicon(const QString &AIconData) {
  if (AIconData.isEmpty()) return nullptr;
  auto cached = FIconCache.constFind(AIconData);
  if (cached == FIconCache.constEnd()) {
    QImage bitmap;
    const auto decoded =
        QByteArray::fromBase64Encoding(AIconData.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QImage png;
    if (decoded && !decoded.decoded.isEmpty() && png.loadFromData(decoded.decoded, "PNG")) {
      bitmap = QImage(16, 16, QImage::Format_RGB888);
      bitmap.fill(Qt::white);
      QPainter p(&bitmap);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRect(0, 0, 16, 16), png);
    }
    cached = FIconCache.insert(AIconData, bitmap);
  }
  return cached->isNull() ? nullptr : &*cached;
}

void TBookmarkDropdownForm::TreeCustomDrawItem(QPainter &canvas, const TDropdownItem *item,
                                               const QRect &rowRect) {
  const TMenuNode *node = item->Node;
  if (!node) return;
  const int level = TMenuTreeView::Level(item);
  const QFont font = FTreeView->font();
  TMenuRowPainter row(canvas, item, rowRect, font, TreeFontPixels());
  row.Fill(item == FTreeView->HotItem());
  row.TreeLines();

  const int x = MenuContentLeft(level);
  if (node->ItemType() == TMenuItemType::mitBookmark) {
    const int y = rowRect.top() + (rowRect.height() - 16) / 2;
    if (const QImage *icon = GetFavicon(node->IconData()))
      canvas.drawImage(QPoint(x, y), *icon);
    else if (!FGlobeIcon.isNull())
      canvas.drawPixmap(QRect(x, y, 16, 16), FGlobeIcon);
    row.Text(level * kMenuLevelIndent + 28, item->text(0));
  } else {
    QFont small = font;
    if (small.pixelSize() > 0)
      small.setPixelSize(std::max(1, small.pixelSize() - 2));
    else
      small.setPointSize(std::max(1, small.pointSize() - 2));
    row.Folder(x, item->isExpanded(), FontPixels(small, FTreeView), item->text(0));
  }

  if (item == FDropTargetNode) row.DropMark(FDropZone);
}

void TBookmarkDropdownForm::UpdateIndicators() {
  const QScrollBar *bar = FTreeView->verticalScrollBar();
  // No scroll range means no scroll information: every row fits.
  if (!bar || bar->maximum() <= bar->minimum()) {
    FIndicatorTop->hide();
    FIndicatorBottom->hide();
    return;
  }
  const int page = bar->pageStep();
  const int pos = bar->value();
  const int max = bar->maximum() + page - 1; // the last row's index
  const int cw = FClient->width();
  FIndicatorTop->setGeometry(0, 0, cw, kIndicatorHeight);
  FPaintTop->setGeometry(0, 0, cw, kIndicatorHeight);
  FIndicatorTop->setVisible(pos > bar->minimum());
  if (FIndicatorTop->isVisible()) FIndicatorTop->raise();
  FIndicatorBottom->setGeometry(0, FClient->height() - kIndicatorHeight, cw, kIndicatorHeight);
  FPaintBottom->setGeometry(0, 0, cw, kIndicatorHeight);
  FIndicatorBottom->setVisible(page != 0 && pos + page - 1 < max);
  if (FIndicatorBottom->isVisible()) FIndicatorBottom->raise();
}

void TBookmarkDropdownForm::PaintIndicator(QWidget &box, bool up) {
  QPainter p(&box);
  p.fillRect(box.rect(), Qt::white);
  const int cx = box.width() / 2;
  const int cy = box.height() / 2;
  QPolygon triangle;
  if (up)
    triangle << QPoint(cx, cy - 3) << QPoint(cx - 5, cy + 2) << QPoint(cx + 5, cy + 2);
  else
    triangle << QPoint(cx, cy + 3) << QPoint(cx - 5, cy - 2) << QPoint(cx + 5, cy - 2);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawPolygon(triangle);
}

void TBookmarkDropdownForm::ScrollRows(int direction) {
  QScrollBar *bar = FTreeView->verticalScrollBar();
  if (FTreeView->topLevelItemCount() > 0 && bar) {
    // Per-row scrolling: the value is the index of the top visible row.
    const int next = bar->value() + (direction < 0 ? -1 : 1);
    if (next >= bar->minimum() && next <= bar->maximum()) bar->setValue(next);
  }
  UpdateIndicators();
}

void TBookmarkDropdownForm::IndicatorMouseDown(int direction, QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  FIndicatorScrollDir = direction;
  ScrollRows(FIndicatorScrollDir);
  FIndicatorTimer->start();
}

void TBookmarkDropdownForm::IndicatorMouseUp() {
  FIndicatorTimer->stop();
}

void TBookmarkDropdownForm::IndicatorTimerTick() {
  ScrollRows(FIndicatorScrollDir);
}

void TBookmarkDropdownForm::UpdateTimerTick() {
  FUpdateTimer->stop();
  UpdateIndicators();
}

void TBookmarkDropdownForm::RestartUpdateTimer() {
  FUpdateTimer->stop();
  FUpdateTimer->start();
}

void TBookmarkDropdownForm::WMMouseWheel(QWheelEvent *event, bool &handled) {
  if (event->modifiers() & Qt::ControlModifier) {
    FOwnerBar->WMMouseWheel(event);
    handled = true;
    return;
  }
  handled = false; // the tree scrolls itself
  RestartUpdateTimer();
}

void TBookmarkDropdownForm::TreeMouseDown(Qt::MouseButton button, QPoint pos) {
  TDropdownItem *item = RowAt(pos);
  if (button == Qt::RightButton) {
    if (!item || !item->Node) return;
    FContextNode = item;
    FTreeView->setCurrentItem(item);
    const QList<QAction *> items = FPopup->actions();
    items[3]->setEnabled(FOwnerBar->ClipboardNode() != nullptr);
    const bool bookmark = IsBookmark(item->Node);
    items[4]->setVisible(bookmark);
    items[5]->setVisible(bookmark);
    FPopup->popup(FTreeView->viewport()->mapToGlobal(pos));
  } else if (button == Qt::LeftButton && item) {
    FTreeView->setCurrentItem(item);
    FTreeView->ArmDrag(item);
  }
}

bool TBookmarkDropdownForm::DragOverAt(const QPoint &globalPos) {
  bool accepted = false;
  FDragLabel = nullptr;
  QWidget *viewport = FTreeView->viewport();
  if (isVisible() && GlobalRect(viewport).contains(globalPos)) {
    accepted = TreeDragOver(viewport->mapFromGlobal(globalPos));
  } else {
    // Leaving the tree takes the drop mark away.
    if (FDropTargetNode || FDropZone != TDropZone::dzNone) {
      FDropTargetNode = nullptr;
      FDropZone = TDropZone::dzNone;
      viewport->update();
    }
    for (TBookmarkLabel *label : FOwnerBar->FToolbarLabels) {
      if (label->isVisible() && GlobalRect(label).contains(globalPos)) {
        FDragLabel = label;
        accepted = FOwnerBar->LabelDragOver(label);
        break;
      }
    }
  }
  return accepted;
}

bool TBookmarkDropdownForm::TreeDragOver(const QPoint &pos) {
  const TDropdownItem *dragged = DragItem();
  if (!FTreeView->Dragging() || !dragged || !dragged->Node) return false;
  TDropdownItem *item = RowAt(pos);
  std::optional<TMenuDropRow> under;
  if (item) under = TMenuDropRow{item->Node, FTreeView->visualItemRect(item)};
  const TMenuDropPlace place = MenuDropPlace(*dragged->Node, under, pos);
  TDropdownItem *target = place.Target ? item : nullptr;
  if (target != FDropTargetNode || place.Zone != FDropZone) {
    FDropTargetNode = target;
    FDropZone = place.Zone;
    FTreeView->viewport()->update();
  }
  return place.Accepted;
}

void TBookmarkDropdownForm::TreeDragDrop() {
  const TDropdownItem *dragged = DragItem();
  if (!dragged) return;
  // Empty space below the rows: the end of the shown folder.
  const bool moved =
      dragged->Node && RefusingTooDeep(this, [&] {
                         return DropMenuNode(*dragged->Node, DropTargetMenuNode(), FDropZone, FFolder);
                       }) != nullptr;
  ClearDragState();
  if (!moved) return;
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::ClearDragState() {
  FTreeView->ClearDragRow();
  FDropTargetNode = nullptr;
  FDropZone = TDropZone::dzNone;
}

void TBookmarkDropdownForm::TreeEndDrag() {
  ClearDragState();
  FTreeView->viewport()->update();
}

void TBookmarkDropdownForm::TreeMouseUp(Qt::MouseButton button, QPoint pos) {
  FTreeView->DisarmDrag();
  // A press held past the drag delay is never a click.
  if (button != Qt::LeftButton || FTreeView->Dragging() || FTreeView->HeldPastDelay()) return;
  TDropdownItem *item = RowAt(pos);
  if (!item || !item->Node) return;
  TMenuNode *node = item->Node;
  if (IsBookmark(node)) {
    const QString url = node->Path();
    CloseSelf();
    if (!url.isEmpty() && FOnNavigate) FOnNavigate(url);
  } else if (IsFolder(node)) {
    item->setExpanded(!item->isExpanded());
    node->SetExpanded(item->isExpanded()); // saved with the next save of the model
    FTreeView->viewport()->update();
    RestartUpdateTimer();
  }
}

TMenuNode *TBookmarkDropdownForm::ContextMenuNode() const {
  return FContextNode ? FContextNode->Node : nullptr;
}

TMenuNode *TBookmarkDropdownForm::DropTargetMenuNode() const {
  return FDropTargetNode ? FDropTargetNode->Node : nullptr;
}

QTreeWidgetItem *TBookmarkDropdownForm::ItemOf(const TMenuNode *node) const {
  for (QTreeWidgetItemIterator it(FTreeView); *it; ++it)
    if (static_cast<TDropdownItem *>(*it)->Node == node) return *it;
  return nullptr;
}

TMenuNode *TBookmarkDropdownForm::ReceivingFolder() const {
  TMenuNode *context = ContextMenuNode();
  if (IsFolder(context)) return context;
  if (context && context->Parent()) return context->Parent();
  return FFolder;
}

void TBookmarkDropdownForm::EditClick() {
  TMenuNode *node = ContextMenuNode();
  if (!node) return;
  // The questions serve events: a lock meanwhile may close the window that
  // owns this dropdown.
  const QPointer<TBookmarkDropdownForm> self(this);
  bool changed = false;
  if (IsFolder(node)) {
    const QString name =
        tvplatform::InputBox(nullptr, QStringLiteral("Map bewerken"), QStringLiteral("Naam:"), node->Name());
    if (!self) return;
    if (!name.isEmpty() && name != node->Name()) {
      node->SetName(name);
      changed = true;
    }
  } else if (IsBookmark(node)) {
    QString name, url;
    if (tvplatform::InputPrompts().InputNameValue(QStringLiteral("Bladwijzer bewerken"),
                                                  QStringLiteral("URL:"), node->Name(), node->Path(), name,
                                                  url)) {
      if (!self) return;
      node->SetName(name);
      if (!url.isEmpty()) node->SetPath(url); // an emptied address keeps the old one
      changed = true;
    }
  }
  if (!changed) return;
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::DeleteClick() {
  TMenuNode *node = ContextMenuNode();
  if (!node || !node->Parent()) return;
  const QString text = QStringLiteral("Item \"%1\" verwijderen?").arg(node->Name());
  const QPointer<TBookmarkDropdownForm> self(this);
  if (tvplatform::MessageBoxes().AskYesNo(nullptr, kConfirmCaption, text,
                                          tvplatform::IMessageBox::Icon::Question) !=
          tvplatform::IMessageBox::Answer::Yes ||
      !self)
    return;
  FOwnerBar->FCut.ForgetWithin(node, FOwnerBar->BookmarkRoot());
  FContextNode = nullptr;
  FDropTargetNode = nullptr;
  // The rows go with the nodes they show.
  ClearTreeRows(*FTreeView);
  node->Parent()->Children().Remove(node);
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::CutClick() {
  if (TMenuNode *node = ContextMenuNode()) FOwnerBar->FCut.Cut(node);
}

void TBookmarkDropdownForm::PasteClick() {
  TMenuNode *moved = FOwnerBar->ClipboardNode();
  TMenuNode *context = ContextMenuNode();
  // A refused paste stays remembered.
  if (!moved || !context || !RefusingTooDeep(this, [&] { return PasteCutNode(*moved, context, nullptr); }))
    return;
  FOwnerBar->FCut.Clear();
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::CloseSelf() {
  hide();
  FOwnerBar->FActiveFolder = nullptr;
  FOwnerBar->ResetFolderCaptions();
}

void TBookmarkDropdownForm::OpenClick() {
  TMenuNode *node = ContextMenuNode();
  if (!IsBookmark(node) || node->Path().isEmpty()) return;
  const QString url = node->Path();
  CloseSelf();
  if (FOnNavigate) FOnNavigate(url);
}

void TBookmarkDropdownForm::OpenInNewWindowClick() {
  TMenuNode *node = ContextMenuNode();
  if (!IsBookmark(node) || node->Path().isEmpty()) return;
  const QString url = node->Path();
  CloseSelf();
  if (FOwnerBar->FOnOpenNewWindow) FOwnerBar->FOnOpenNewWindow(url);
}

void TBookmarkDropdownForm::AddFolderClick() {
  const QPointer<TBookmarkDropdownForm> self(this);
  const QString name =
      tvplatform::InputBox(nullptr, QStringLiteral("Nieuwe map"), QStringLiteral("Naam:"), QString());
  if (!self) return;
  TMenuNode *receiver = ReceivingFolder();
  if (name.isEmpty() || !receiver || !FOwnerBar->FMenuConfig) return;
  TMenuNode *folder = RefusingTooDeep(
      this, [&] { return FOwnerBar->FMenuConfig->CreateNewNode(receiver, TMenuItemType::mitFolder); });
  if (!folder) return;
  folder->SetName(name);
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::AddBookmarkClick() {
  const QString title = QStringLiteral("Nieuwe bladwijzer");
  const QPointer<TBookmarkDropdownForm> self(this);
  const QString name = tvplatform::InputBox(nullptr, title, QStringLiteral("Naam:"), QString());
  if (!self || name.isEmpty()) return;
  const QString url =
      tvplatform::InputBox(nullptr, title, QStringLiteral("URL:"), QStringLiteral("https://"));
  if (!self || url.isEmpty() || url == QLatin1String("https://")) return;
  TMenuNode *receiver = ReceivingFolder();
  if (!receiver || !FOwnerBar->FMenuConfig) return;
  TMenuNode *bookmark = RefusingTooDeep(
      this, [&] { return FOwnerBar->FMenuConfig->CreateNewNode(receiver, TMenuItemType::mitBookmark); });
  if (!bookmark) return;
  bookmark->SetName(name);
  bookmark->SetPath(url);
  DoMenuChanged();
  RefreshFolder();
}

void TBookmarkDropdownForm::RefreshFolder() {
  if (FFolder) ShowFolder(FFolder, x(), y());
}

void TBookmarkDropdownForm::DoMenuChanged() {
  if (FOnMenuChanged) FOnMenuChanged();
}

void TBookmarkDropdownForm::FormDeactivate() {
  const QPoint cursor = QCursor::pos();
  for (const TBookmarkLabel *label : FOwnerBar->FToolbarLabels)
    if (QRect(FOwnerBar->FScrollPanel->mapToGlobal(label->pos()), label->size()).contains(cursor))
      return; // the label's own click closes or switches the dropdown
  CloseSelf();
}

bool TBookmarkDropdownForm::event(QEvent *e) {
  if (e->type() == QEvent::WindowDeactivate && isVisible()) FormDeactivate();
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
    CloseSelf();
    return true;
  }
  return QWidget::event(e);
}

void TBookmarkDropdownForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), MenuColours().Menu);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, width() - 1, height() - 1);
  p.setPen(Qt::white);
  p.drawRect(1, 1, width() - 3, height() - 3);
}

bool TBookmarkDropdownForm::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (watched == FTreeView && type == QEvent::KeyPress) {
    if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
      CloseSelf();
      return true;
    }
    return false;
  }
  const int dir = (watched == FIndicatorTop || watched == FPaintTop)         ? -1
                  : (watched == FIndicatorBottom || watched == FPaintBottom) ? 1
                                                                             : 0;
  if (dir != 0) {
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      IndicatorMouseDown(dir, static_cast<QMouseEvent *>(event));
      return true;
    }
    if (type == QEvent::MouseButtonRelease) {
      IndicatorMouseUp();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
