#include "platform/file_dialogs.h"

#include "platform/nested_loops.h"
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>

namespace tvplatform {

namespace {

// The dialog lives on the heap: a parent window that goes while it waits
// takes the dialog along (its exec then answers as cancelled), and nothing
// here frees it again.
std::optional<QString> RunDialog(QWidget *parent, QFileDialog::AcceptMode mode,
                                 QFileDialog::FileMode fileMode, const FileDialogOptions &options) {
  const QPointer<QFileDialog> dialog = new QFileDialog(parent);
  const auto free = qScopeGuard([&dialog] { delete dialog.data(); });
  dialog->setAcceptMode(mode);
  dialog->setFileMode(fileMode);
  dialog->setWindowTitle(options.title);
  const QStringList filters = QtNameFilters(options.filter);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (!options.initialDir.isEmpty()) dialog->setDirectory(options.initialDir);
  if (!options.fileName.isEmpty()) dialog->selectFile(options.fileName);
  return RunForChosenPath(*dialog);
}

class QtFileDialogs final : public IFileDialogs {
public:
  std::optional<QString> OpenFile(QWidget *parent, const FileDialogOptions &options) override {
    return RunDialog(parent, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, options);
  }
  std::optional<QString> SaveFile(QWidget *parent, const FileDialogOptions &options) override {
    return RunDialog(parent, QFileDialog::AcceptSave, QFileDialog::AnyFile, options);
  }
};

IFileDialogs *g_override = nullptr;

} // namespace

IFileDialogs &FileDialogs() {
  static QtFileDialogs standard;
  return g_override ? *g_override : standard;
}

void SetFileDialogs(IFileDialogs *service) {
  g_override = service;
}

std::optional<QString> RunForChosenPath(QFileDialog &dialog) {
  const NestedLoop nested;
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen.first());
}

QStringList QtNameFilters(const QString &filter) {
  QStringList result;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns;
    for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    // QFileDialog reads the patterns from the last parenthesised group.
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (description.endsWith(QLatin1Char(')')) && open >= 0) description = description.left(open).trimmed();
    const QString joined = patterns.join(QLatin1Char(' '));
    result << (description.isEmpty() ? joined
                                     : description + QStringLiteral(" (") + joined + QLatin1Char(')'));
  }
  return result;
}

} // namespace tvplatform
