#include "store/tv_utils.h"

#include "platform/folder_picker.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Lowers A to Z only; every other character (accented capitals included)
// stays as it is, so the key does not depend on the locale.
QString LowerAsciiLetters(QString text) {
  QChar *c = text.data();
  for (qsizetype i = 0, n = text.size(); i < n; ++i) {
    const char16_t u = c[i].unicode();
    if (u >= u'A' && u <= u'Z')
      c[i] = QChar(char16_t(u + (u'a' - u'A')));
  }
  return text;
}

// The host of the authority that starts Text (the part after "://").
QString HostAfterScheme(const QString &text) {
  // The authority ends where a path, query or fragment begins; a backslash
  // counts too, since the web engine treats it as a path separator.
  qsizetype end = text.size();
  for (const QChar stop : {QChar(u'/'), QChar(u'?'), QChar(u'#'), QChar(u'\\')}) {
    const qsizetype at = text.indexOf(stop);
    if (at >= 0 && at < end)
      end = at;
  }
  QString host = text.left(end);

  // User information is not part of the host; the last "@" ends it, as in
  // the engine's own parser, so "bank.example:x@evil.example" is evil.example.
  const qsizetype at = host.lastIndexOf(u'@');
  if (at >= 0)
    host = host.mid(at + 1);

  if (host.startsWith(u'[')) {
    // A bracketed IPv6 literal keeps its colons; only a port behind it goes.
    const qsizetype close = host.indexOf(u']');
    if (close >= 0)
      host.truncate(close + 1);
  } else {
    const qsizetype colon = host.indexOf(u':');
    if (colon >= 0)
      host.truncate(colon);
  }

  // "example.com." names the same host as "example.com".
  if (host.endsWith(u'.'))
    host.chop(1);
  return host;
}

void CentreOnScreen(QWidget &form) {
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    form.move(screen->availableGeometry().center() - form.rect().center());
}

// A fixed-size dialog without minimise and maximise boxes, owned by the
// application (no parent), with the given client size.
void SetUpForm(QDialog &form, const QString &title, int width, int height) {
  form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  form.setWindowTitle(title);
  form.setFixedSize(width, height);
  CentreOnScreen(form);
}

QLabel *AddLabel(QDialog &form, const QString &caption, const QRect &place) {
  auto *label = new QLabel(caption, &form);
  label->setGeometry(place);
  return label;
}

QLineEdit *AddEdit(QDialog &form, const char *name, const QString &text, const QRect &place) {
  auto *edit = new QLineEdit(text, &form);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(place);
  return edit;
}

// The OK (default, accepts) and "Annuleren" (rejects) buttons at Top.
void AddOkCancel(QDialog &form, int top) {
  auto *ok = new QPushButton(QStringLiteral("OK"), &form);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setGeometry(220, top, 80, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);

  auto *cancel = new QPushButton(QStringLiteral("Annuleren"), &form);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setGeometry(308, top, 80, 25);
  // Esc and the close box reject the dialog as this button does.
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
}

} // namespace

QString ExtractDomain(const QString &url) {
  const qsizetype scheme = url.indexOf(QStringLiteral("://"));
  if (scheme >= 0)
    return LowerAsciiLetters(HostAfterScheme(url.mid(scheme + 3)));

  QString host = url;
  const qsizetype slash = host.indexOf(u'/');
  if (slash >= 0)
    host.truncate(slash);
  const qsizetype colon = host.indexOf(u':');
  if (colon >= 0)
    host.truncate(colon);
  return LowerAsciiLetters(host);
}

bool InputNameValueDialog(const QString &DialogTitle, const QString &ValueLabel,
                          const QString &InitialName, const QString &InitialValue,
                          QString &NewName, QString &NewValue) {
  NewName.clear();
  NewValue.clear();

  QDialog form;
  SetUpForm(form, DialogTitle, 400, 142);
  AddLabel(form, QStringLiteral("Naam:"), QRect(12, 12, 60, 17));
  QLineEdit *name = AddEdit(form, "edtName", InitialName, QRect(12, 30, 376, 23));
  AddLabel(form, ValueLabel, QRect(12, 58, 60, 17));
  QLineEdit *value = AddEdit(form, "edtValue", InitialValue, QRect(12, 76, 376, 23));
  AddOkCancel(form, 108);

  if (form.exec() != QDialog::Accepted)
    return false;
  NewName = name->text();
  NewValue = value->text();
  return !NewName.isEmpty();
}

bool InputDirectoryDialog(const QString &InitialName, const QString &InitialPath,
                          const QString &InitialOpenMode, QString &NewName, QString &NewPath,
                          QString &NewOpenMode) {
  NewName.clear();
  NewPath.clear();
  NewOpenMode.clear();

  // Declared before the form, so it outlives the form on every way out.
  TDirBrowseHelper helper;
  QDialog form;
  SetUpForm(form, QStringLiteral("Directory toevoegen"), 400, 192);
  AddLabel(form, QStringLiteral("Naam:"), QRect(12, 12, 60, 17));
  QLineEdit *name = AddEdit(form, "edtName", InitialName, QRect(12, 30, 376, 23));
  AddLabel(form, QStringLiteral("Pad:"), QRect(12, 58, 60, 17));
  QLineEdit *path = AddEdit(form, "edtPath", InitialPath, QRect(12, 76, 340, 23));

  auto *browse = new QPushButton(QStringLiteral("..."), &form);
  browse->setObjectName(QStringLiteral("btnBrowse"));
  browse->setGeometry(356, 76, 32, 23);
  QObject::connect(browse, &QPushButton::clicked, browse,
                   [&helper, browse] { helper.BrowseClick(browse); });

  AddLabel(form, QStringLiteral("Openen met:"), QRect(12, 104, 80, 17));
  auto *openWith = new QComboBox(&form);
  openWith->setObjectName(QStringLiteral("cmbOpenMode"));
  openWith->setEditable(false);
  openWith->setGeometry(12, 122, 376, 23);
  openWith->addItem(QStringLiteral("Verkenner"));
  openWith->addItem(QStringLiteral("Claude Code"));
  openWith->setCurrentIndex(InitialOpenMode == QLatin1String("claude") ? 1 : 0);
  AddOkCancel(form, 158);

  helper.edtPath = path;
  helper.edtName = name;

  if (form.exec() != QDialog::Accepted)
    return false;
  NewName = name->text();
  NewPath = path->text();
  NewOpenMode = openWith->currentIndex() == 1 ? QStringLiteral("claude") : QStringLiteral("explorer");
  return !NewName.isEmpty() && !NewPath.isEmpty();
}

void TDirBrowseHelper::BrowseClick(QObject *Sender) {
  auto *button = qobject_cast<QWidget *>(Sender);
  QWidget *owner = button ? button->window() : nullptr;
  const QString start = edtPath ? edtPath->text() : QString();
  const std::optional<QString> chosen = tvplatform::FolderPicker().PickFolder(owner, start);
  if (!chosen)
    return;
  if (edtPath)
    edtPath->setText(*chosen);
  if (edtName && edtName->text().isEmpty())
    edtName->setText(chosen->mid(chosen->lastIndexOf(u'/') + 1));
}
