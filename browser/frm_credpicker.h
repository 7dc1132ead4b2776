// The credential picker: a small modal list of the user names saved for one
// site, from which the user chooses one or deletes some. It is shown the user
// names alone; the chosen password is read only once it has closed.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QShowEvent;

class TCredPickerForm : public QDialog {
  Q_OBJECT
public:
  // The result with which "Verwijderen" closes the picker.
  static constexpr int AbortResult = 3;

  // Builds the whole picker in code (CreateNew); Dummy is unused.
  explicit TCredPickerForm(QWidget *AOwner = nullptr, int Dummy = 0);

  // The row chosen for deletion; -1 until "Verwijderen" closed the picker.
  int DeletedIndex() const { return FDeletedIndex; }

  QListWidget *FListBox = nullptr;
  QPushButton *FBtnOK = nullptr;
  QPushButton *FBtnCancel = nullptr;
  QPushButton *FBtnDelete = nullptr;

public slots:
  void BtnOKClick();
  void BtnDeleteClick();
  void BtnCancelClick();

protected:
  void showEvent(QShowEvent *AEvent) override;

private:
  int FDeletedIndex = -1;
};

// Shows the picker with AUserNames in order, the first row selected: modal to
// AOwner's window alone when given, else to the whole program. Returns the
// chosen row after OK; otherwise -1, also when the owner went while the
// picker waited. ADeletedIndex is the row chosen with "Verwijderen", else -1.
int PickCredential(const QStringList &AUserNames, int &ADeletedIndex, QWidget *AOwner = nullptr);
