#include "desktop/tv_menuprompts.h"
#include "platform/nested_loops.h"

#include "desktop/dlg_apppicker.h"
#include "platform/folder_picker.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The click handler behind the directory dialog's "..." button. It owns
// neither edit box; the dialog sets both before it is shown.
class TDirBrowseHelper {
public:
  QLineEdit *edtPath = nullptr;
  QLineEdit *edtName = nullptr;

  // Sender is the clicked button; the folder picker is owned by its window.
  void BrowseClick(QObject *Sender);
};

void TDirBrowseHelper::BrowseClick(QObject *Sender) {
  auto *button = qobject_cast<QWidget *>(Sender);
  QWidget *owner = button ? button->window() : nullptr;
  const QString start = edtPath ? edtPath->text() : QString();
  const std::optional<QString> chosen = tvplatform::FolderPicker().PickFolder(owner, start);
  if (!chosen) return;
  if (edtPath) edtPath->setText(*chosen);
  if (edtName && edtName->text().isEmpty()) edtName->setText(chosen->mid(chosen->lastIndexOf(u'/') + 1));
}

void CentreOnScreen(QWidget &form) {
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    form.move(screen->availableGeometry().center() - form.rect().center());
}

// A fixed-size dialog without minimise and maximise boxes, owned by the
// application (no parent), with the given client size.
void SetUpForm(QDialog &form, const QString &title, int width, int height) {
  form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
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

class TDialogPrompts final : public tvplatform::IInputPrompts {
public:
  std::optional<QString> InputQuery(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                    const QString &AOffered) override {
    return tvplatform::ShowInputDialog(AOwner, ACaption, APrompt, AOffered);
  }
  bool InputNameValue(const QString &ACaption, const QString &AValueLabel, const QString &AName,
                      const QString &AValue, QString &ANewName, QString &ANewValue) override {
    return InputNameValueDialog(ACaption, AValueLabel, AName, AValue, ANewName, ANewValue);
  }
  bool InputDirectory(const QString &AName, const QString &APath, const QString &AOpenMode, QString &ANewName,
                      QString &ANewPath, QString &ANewOpenMode) override {
    return InputDirectoryDialog(AName, APath, AOpenMode, ANewName, ANewPath, ANewOpenMode);
  }
  bool PickApplication(QString &AName, QString &APath) override { return ::PickApplication(AName, APath); }
};

} // namespace

tvplatform::IInputPrompts &DialogPrompts() {
  static TDialogPrompts prompts;
  return prompts;
}

bool InputNameValueDialog(const QString &DialogTitle, const QString &ValueLabel, const QString &InitialName,
                          const QString &InitialValue, QString &NewName, QString &NewValue) {
  NewName.clear();
  NewValue.clear();

  QDialog form;
  SetUpForm(form, DialogTitle, 400, 142);
  AddLabel(form, QStringLiteral("Naam:"), QRect(12, 12, 60, 17));
  QLineEdit *name = AddEdit(form, "edtName", InitialName, QRect(12, 30, 376, 23));
  AddLabel(form, ValueLabel, QRect(12, 58, 60, 17));
  QLineEdit *value = AddEdit(form, "edtValue", InitialValue, QRect(12, 76, 376, 23));
  AddOkCancel(form, 108);

  const tvplatform::NestedLoop nested;
  if (form.exec() != QDialog::Accepted) return false;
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
  QObject::connect(browse, &QPushButton::clicked, browse, [&helper, browse] { helper.BrowseClick(browse); });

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

  const tvplatform::NestedLoop nested;
  if (form.exec() != QDialog::Accepted) return false;
  NewName = name->text();
  NewPath = path->text();
  NewOpenMode = openWith->currentIndex() == 1 ? QStringLiteral("claude") : QStringLiteral("explorer");
  return !NewName.isEmpty() && !NewPath.isEmpty();
}
