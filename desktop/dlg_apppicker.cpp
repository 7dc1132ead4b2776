#include "desktop/dlg_apppicker.h"
#include "platform/nested_loops.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Desktop entries are a few kilobytes; anything far larger is no entry.
constexpr qint64 kMaxEntrySize = 1024 * 1024;

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

QString AsciiLowerText(const QString &AText) {
  QString out = AText;
  for (QChar &c : out)
    c = QChar(AsciiLower(c.unicode()));
  return out;
}

// A to Z without regard to case, every other character by its code.
bool NameLess(const TAppInfo &A, const TAppInfo &B) {
  const qsizetype n = std::min(A.Name.size(), B.Name.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t a = AsciiLower(A.Name[i].unicode());
    const char16_t b = AsciiLower(B.Name[i].unicode());
    if (a != b) return a < b;
  }
  return A.Name.size() < B.Name.size();
}

// The keys of a desktop entry that the picker and the launch need.
struct TDesktopEntry {
  QString Type;
  QString Name;
  QString Exec;
  QString Icon;
  bool NoDisplay = false;
  bool Hidden = false;
};

// A string value with its escapes \s \n \t \r and \\ resolved; any other
// backslash stays, for the Exec line's own quoting rules.
QString UnescapeValue(const QString &AValue) {
  QString out;
  out.reserve(AValue.size());
  for (qsizetype i = 0; i < AValue.size(); ++i) {
    const QChar c = AValue[i];
    if (c != QLatin1Char('\\') || i + 1 >= AValue.size()) {
      out.append(c);
      continue;
    }
    const QChar next = AValue[i + 1];
    switch (next.unicode()) {
    case 's':
      out.append(QLatin1Char(' '));
      break;
    case 'n':
      out.append(QLatin1Char('\n'));
      break;
    case 't':
      out.append(QLatin1Char('\t'));
      break;
    case 'r':
      out.append(QLatin1Char('\r'));
      break;
    case '\\':
      out.append(QLatin1Char('\\'));
      break;
    default:
      out.append(c);
      out.append(next);
      break;
    }
    ++i;
  }
  return out;
}

bool IsTrue(const QString &AValue) {
  return AsciiLowerText(AValue.trimmed()) == QLatin1String("true");
}

// Reads the [Desktop Entry] group of the file; false when it can't be read.
bool ReadDesktopEntry(const QString &APath, TDesktopEntry &AEntry) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntrySize) return false;
  const QByteArray bytes = file.read(kMaxEntrySize + 1);
  if (bytes.size() > kMaxEntrySize) return false;
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  bool inMain = false;
  bool seenMain = false;
  QSet<QString> seen;
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      if (seenMain && inMain) break; // the main group is over
      inMain = line == QLatin1String("[Desktop Entry]");
      seenMain = seenMain || inMain;
      continue;
    }
    if (!inMain) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    // Translated keys (Name[nl]) are not used: the plain Name is predictable.
    if (seen.contains(key)) continue;
    seen.insert(key);
    const QString value = UnescapeValue(line.mid(eq + 1).trimmed());
    if (key == QLatin1String("Type"))
      AEntry.Type = value;
    else if (key == QLatin1String("Name"))
      AEntry.Name = value;
    else if (key == QLatin1String("Exec"))
      AEntry.Exec = value;
    else if (key == QLatin1String("Icon"))
      AEntry.Icon = value;
    else if (key == QLatin1String("NoDisplay"))
      AEntry.NoDisplay = IsTrue(value);
    else if (key == QLatin1String("Hidden"))
      AEntry.Hidden = IsTrue(value);
  }
  return seenMain;
}

bool IsApplication(const TDesktopEntry &AEntry) {
  return AEntry.Type == QLatin1String("Application") && !AEntry.Exec.trimmed().isEmpty();
}

// The folders that hold desktop entries, most important first. Relative
// paths in the variables are ignored, as the XDG rules ask.
QStringList ApplicationFolders() {
  QStringList folders;
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  folders.append(dataHome);
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
  for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir)) folders.append(dir);
  QStringList result;
  for (const QString &dir : folders) {
    const QString apps = QDir::cleanPath(dir + QStringLiteral("/applications"));
    if (!result.contains(apps)) result.append(apps);
  }
  return result;
}

QIcon IconOf(const TDesktopEntry &AEntry) {
  if (AEntry.Icon.isEmpty()) return QIcon();
  if (QDir::isAbsolutePath(AEntry.Icon)) return QFileInfo::exists(AEntry.Icon) ? QIcon(AEntry.Icon) : QIcon();
  return QIcon::fromTheme(AEntry.Icon);
}

// The Exec line as program and arguments (Desktop Entry rules): arguments
// are separated by blanks; inside double quotes a backslash takes the next
// character literally; outside quotes %% is "%", %c the name, %k the entry's
// path, a lone %i "--icon" and the icon, and the other field codes are
// dropped, together with an argument that held nothing else.
QStringList SplitExec(const TDesktopEntry &AEntry, const QString &APath) {
  QStringList args;
  const QString &exec = AEntry.Exec;
  const qsizetype n = exec.size();
  qsizetype p = 0;
  while (p < n) {
    while (p < n && (exec[p] == QLatin1Char(' ') || exec[p] == QLatin1Char('\t')))
      ++p;
    if (p >= n) break;
    QString arg;
    bool keep = false; // quoted or literal text seen
    bool onlyIcon = false;
    const qsizetype start = p;
    while (p < n && exec[p] != QLatin1Char(' ') && exec[p] != QLatin1Char('\t')) {
      const QChar c = exec[p];
      if (c == QLatin1Char('"')) {
        keep = true;
        ++p;
        while (p < n && exec[p] != QLatin1Char('"')) {
          if (exec[p] == QLatin1Char('\\') && p + 1 < n) ++p;
          arg.append(exec[p]);
          ++p;
        }
        ++p; // the closing quote
      } else if (c == QLatin1Char('%') && p + 1 < n) {
        const QChar code = exec[p + 1];
        p += 2;
        switch (code.unicode()) {
        case '%':
          arg.append(QLatin1Char('%'));
          keep = true;
          break;
        case 'c':
          arg.append(AEntry.Name);
          keep = true;
          break;
        case 'k':
          arg.append(APath);
          keep = true;
          break;
        case 'i':
          onlyIcon = p - start == 2;
          break;
        default:
          break; // files, addresses and the deprecated codes
        }
      } else {
        arg.append(c);
        keep = true;
        ++p;
      }
    }
    const bool whole = p >= n || exec[p] == QLatin1Char(' ') || exec[p] == QLatin1Char('\t');
    if (onlyIcon && whole && arg.isEmpty()) {
      if (!AEntry.Icon.isEmpty()) args << QStringLiteral("--icon") << AEntry.Icon;
    } else if (keep) {
      args.append(arg);
    }
  }
  return args;
}

// The application's icon on the splash, or nothing without one.
QPixmap SplashImage(int ASize) {
  const QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) return QPixmap();
  return icon.pixmap(ASize, ASize);
}

// The window shown while the applications are collected.
class TSplash : public QWidget {
public:
  TSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(230.0 / 255.0);

    // Qt scales device-independent pixels and points to the screen itself,
    // so the sizes are the ones designed for 96 pixels per inch.
    const int s = 24;
    auto *image = new QLabel(this);
    image->setGeometry(12, 10, s, s);
    image->setPixmap(SplashImage(s));

    auto *label = new QLabel(QStringLiteral("Informatie aan het verzamelen voor Toevoegen programma."), this);
    label->setFont(QFont(QStringLiteral("Segoe UI"), 11));
    QPalette textPal = label->palette();
    textPal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(textPal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    label->move(image->geometry().right() + 1 + 10, image->y() + (s - label->height()) / 2);

    resize(label->geometry().right() + 1 + 16, 2 * image->y() + s);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }
};

} // namespace

TAppPickerForm::TAppPickerForm(std::vector<TAppInfo> AApps, QWidget *AParent)
    : QDialog(AParent), FApps(std::move(AApps)) {
  setWindowTitle(QStringLiteral("Programma toevoegen"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  // A dialog border: the size is fixed.
  setFixedSize(420, 500);
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  edtFilter = new QLineEdit(this);
  edtFilter->setPlaceholderText(QStringLiteral("Zoeken..."));
  connect(edtFilter, &QLineEdit::textChanged, this, &TAppPickerForm::SearchChange);

  ListView = new QTreeWidget(this);
  ListView->setColumnCount(1);
  ListView->setHeaderLabels({QStringLiteral("Applicatie")});
  ListView->setHeaderHidden(true);
  ListView->setRootIsDecorated(false);
  ListView->setItemsExpandable(false);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setIconSize(QSize(16, 16));
  // The selection stays as visible when the list loses the focus.
  QPalette pal = ListView->palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Active, QPalette::HighlightedText));
  ListView->setPalette(pal);
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, &TAppPickerForm::ListDblClick);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  btnCancel = new QPushButton(QStringLiteral("Annuleren"), this);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  LayoutControls();
}

void TAppPickerForm::LayoutControls() {
  const int W = width();
  const int H = height();
  edtFilter->setGeometry(8, 8, W - 16, edtFilter->sizeHint().height());
  ListView->setGeometry(8, 36, W - 16, H - 80);
  ListView->setColumnWidth(0, W - 40);
  btnOK->setGeometry(W - 176, H - 36, 80, 28);
  btnCancel->setGeometry(W - 88, H - 36, 80, 28);
}

void TAppPickerForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (edtFilter) LayoutControls();
}

void TAppPickerForm::ApplyFilter() {
  const QString text = AsciiLowerText(edtFilter->text());
  // An application without an icon gets a blank one, so every name starts
  // at the same place.
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  const QIcon noIcon(blank);

  ListView->setUpdatesEnabled(false);
  ListView->clear();
  QList<QTreeWidgetItem *> rows;
  for (size_t i = 0; i < FApps.size(); ++i) {
    const TAppInfo &app = FApps[i];
    if (!text.isEmpty() && !AsciiLowerText(app.Name).contains(text)) continue;
    auto *row = new QTreeWidgetItem(QStringList{app.Name});
    row->setIcon(0, app.Icon.isNull() ? noIcon : app.Icon);
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    rows.append(row);
  }
  ListView->addTopLevelItems(rows);
  ListView->setUpdatesEnabled(true);
}

void TAppPickerForm::SearchChange() {
  ApplyFilter();
}

void TAppPickerForm::ListDblClick() {
  if (!ListView->selectedItems().isEmpty()) accept();
}

bool PickApplication(QString &AName, QString &APath) {
  AName.clear();
  APath.clear();

  std::vector<TAppInfo> apps;
  {
    TSplash splash;
    splash.show();
    splash.repaint();
    const tvplatform::NestedLoop nested;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    apps = EnumInstalledApps();
  }
  if (apps.empty()) return false;

  TAppPickerForm form(std::move(apps));
  form.ApplyFilter();
  {
    const tvplatform::NestedLoop nested;
    if (form.exec() != QDialog::Accepted) return false;
  }
  const QList<QTreeWidgetItem *> selected = form.ListView->selectedItems();
  if (selected.isEmpty()) return false;
  const auto i = static_cast<size_t>(selected.first()->data(0, Qt::UserRole).toULongLong());
  if (i >= form.FApps.size()) return false;
  const TAppInfo &app = form.FApps[i];
  AName = app.Name;
  APath = IsFileSystemPath(app.AppID) ? app.AppID : QStringLiteral("shell:AppsFolder\\") + app.AppID;
  return true;
}

std::vector<TAppInfo> EnumInstalledApps() {
  std::vector<TAppInfo> apps;
  QSet<QString> decided;
  for (const QString &folder : ApplicationFolders()) {
    // Sorted, so that which of two files with one identity wins is fixed.
    QStringList relatives;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
      relatives.append(base.relativeFilePath(it.next()));
    relatives.sort();
    for (const QString &relative : std::as_const(relatives)) {
      const QString id = QString(relative).replace(QLatin1Char('/'), QLatin1Char('-'));
      if (decided.contains(id)) continue;
      decided.insert(id);
      const QString path = base.absoluteFilePath(relative);
      TDesktopEntry entry;
      if (!ReadDesktopEntry(path, entry) || !IsApplication(entry) || entry.NoDisplay || entry.Hidden)
        continue;
      if (entry.Name.isEmpty()) continue;
      apps.push_back(TAppInfo{entry.Name, path, IconOf(entry)});
    }
  }
  std::stable_sort(apps.begin(), apps.end(), NameLess);
  return apps;
}

bool IsFileSystemPath(const QString &AText) {
  return AText.startsWith(QLatin1Char('/'));
}

bool DesktopEntryCommand(const QString &ADesktopFile, QString &AProgram, QStringList &AArguments) {
  AProgram.clear();
  AArguments.clear();
  TDesktopEntry entry;
  if (!ReadDesktopEntry(ADesktopFile, entry) || !IsApplication(entry)) return false;
  QStringList args = SplitExec(entry, QFileInfo(ADesktopFile).absoluteFilePath());
  if (args.isEmpty() || args.first().isEmpty()) return false;
  AProgram = args.takeFirst();
  AArguments = args;
  return true;
}
