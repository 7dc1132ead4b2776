#include "browser/frm_pagedialog.h"
#include "platform/nested_loops.h"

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
  setWindowModality(Qt::WindowModal);
  auto *box = new QVBoxLayout(this);
  auto *buttons = new QDialogButtonBox(this);
  if (ADialog.Type == Kind::LeavePage) {
    // The program's own question: the engine's text is not shown.
    setWindowTitle(QStringLiteral("Pagina verlaten"));
    auto *text = PlainLabel(
        QStringLiteral(
            "Wilt u %1 verlaten? Wijzigingen die u hebt aangebracht, worden mogelijk niet opgeslagen.")
            .arg(site),
        this);
    text->setObjectName(QStringLiteral("pageDialogText"));
    box->addWidget(text);
    buttons->addButton(QStringLiteral("Verlaten"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Blijven"), QDialogButtonBox::RejectRole);
  } else {
    setWindowTitle(
        (ADialog.Type == Kind::Alert ? QStringLiteral("Melding van %1") : QStringLiteral("Vraag van %1"))
            .arg(site));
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
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    if (ADialog.Type != Kind::Alert)
      buttons->addButton(QStringLiteral("Annuleer"), QDialogButtonBox::RejectRole);
  }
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
  using Kind = tvplatform::PageDialog::Kind;
  auto state = std::make_shared<TPageDialogState>();
  QObject::connect(&AView, &tvplatform::WebView::NavigationStarting, &AView,
                   [state](const QString &) { *state = TPageDialogState{}; });
  QPointer<tvplatform::WebView> view = &AView;
  QPointer<QWidget> window = AWindow;
  AView.SetPageDialogHandler([state, view, window](const tvplatform::PageDialog &ADialog, QString &AText) {
    const bool leave = ADialog.Type == Kind::LeavePage;
    // Stopped dialogs no longer keep the user on the page either.
    if (state->Stopped || !view) return leave;
    if (!leave) ++state->Shown;
    // A child of the view: it goes with the view, and it ends when the view
    // lets its page go or the page leaves its document.
    QPointer<TPageDialogForm> dialog =
        new TPageDialogForm(view, ADialog, !leave && state->Shown >= kOfferStopFrom);
    QObject::connect(view, &tvplatform::WebView::PageDialogEnding, dialog, &QDialog::reject);
    const tvplatform::NestedLoop nested;
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog) return false;
    if (!leave) state->Stopped = dialog->StopAsked();
    AText = dialog->Text();
    delete dialog;
    // The user stays on a page whose window was closed: it shows again,
    // rather than the page running on unseen.
    if (leave && !ok && window && !window->isVisible()) {
      window->show();
      window->raise();
      window->activateWindow();
    }
    return ok;
  });
}
