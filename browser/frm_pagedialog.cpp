#include "browser/frm_pagedialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Longer texts are cut: a page gets no screen-filling dialog.
constexpr qsizetype kMaxShownText = 2000;
// The dialog of one page from which the user is offered to stop its dialogs.
constexpr int kOfferStopFrom = 3;

QString Shortened(const QString &AText) {
  return AText.size() > kMaxShownText ? AText.left(kMaxShownText) + QChar(0x2026) : AText;
}

QLabel *PlainLabel(const QString &AText, QWidget *AParent) {
  auto *label = new QLabel(AText, AParent);
  // The page's text is shown as it is: no markup, no links.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The dialogs of one view's current page: how many it showed, and whether
// the user stopped them. A new page starts afresh.
struct TPageDialogState {
  int Shown = 0;
  bool Stopped = false;
};

} // namespace

QString PageDialogSiteName(const QUrl &AOrigin) {
  const QString host = AOrigin.host();
  if (host.isEmpty()) return QStringLiteral("deze pagina");
  return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

TPageDialogForm::TPageDialogForm(QWidget *AParent, const tvplatform::PageDialog &ADialog, bool AOfferStop)
    : QDialog(AParent) {
  using Kind = tvplatform::PageDialog::Kind;
  const QString site = PageDialogSiteName(ADialog.Origin);
  setWindowTitle(
      (ADialog.Type == Kind::Alert ? QStringLiteral("Melding van %1") : QStringLiteral("Vraag van %1"))
          .arg(site));
  setWindowModality(Qt::WindowModal);
  auto *box = new QVBoxLayout(this);
  auto *who = PlainLabel(QStringLiteral("De website %1 zegt:").arg(site), this);
  QFont bold = who->font();
  bold.setBold(true);
  who->setFont(bold);
  box->addWidget(who);
  auto *text = PlainLabel(Shortened(ADialog.Message), this);
  text->setObjectName(QStringLiteral("pageDialogText"));
  box->addWidget(text);
  if (ADialog.Type == Kind::Prompt) {
    FInput = new QLineEdit(Shortened(ADialog.Default), this);
    FInput->setObjectName(QStringLiteral("pageDialogInput"));
    box->addWidget(FInput);
  }
  if (AOfferStop) {
    FStop = new QCheckBox(QStringLiteral("Geen meldingen meer van deze pagina"), this);
    FStop->setObjectName(QStringLiteral("pageDialogStop"));
    box->addWidget(FStop);
  }
  auto *buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  if (ADialog.Type != Kind::Alert)
    buttons->addButton(QStringLiteral("Annuleer"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  box->addWidget(buttons);
  setMinimumWidth(360);
}

QString TPageDialogForm::Text() const {
  return FInput ? FInput->text() : QString();
}

bool TPageDialogForm::StopAsked() const {
  return FStop && FStop->isChecked();
}

void InstallPageDialogs(tvplatform::WebView &AView, QWidget *AWindow) {
  auto state = std::make_shared<TPageDialogState>();
  QObject::connect(&AView, &tvplatform::WebView::NavigationStarting, &AView,
                   [state](const QString &) { *state = TPageDialogState{}; });
  QPointer<QWidget> window = AWindow;
  AView.SetPageDialogHandler([state, window](const tvplatform::PageDialog &ADialog, QString &AText) {
    if (state->Stopped || !window) return false;
    ++state->Shown;
    // On the heap: the window may close, and take the dialog along, while
    // it is open.
    QPointer<TPageDialogForm> dialog = new TPageDialogForm(window, ADialog, state->Shown >= kOfferStopFrom);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog) return false;
    state->Stopped = dialog->StopAsked();
    AText = dialog->Text();
    delete dialog;
    return ok;
  });
}
