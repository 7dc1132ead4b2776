#include "vault/tv_vaultmove.h"

#include "platform/atomic_file.h"
#include "platform/copy_in_progress.h"
#include "platform/folders.h"
#include "vault/tv_vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <stdexcept>

TVaultMove MoveVaultFile(TVault &AVault, const QString &ATarget, const TRecordVaultPath &ARecord) {
  // Copying a file onto itself and then deleting "the old one" would leave
  // no vault at all.
  if (tvplatform::IsSameLocation(AVault.FilePath(), ATarget)) return TVaultMove::SameLocation;
  // A background save still writing the old file would otherwise finish
  // after the copy, or recreate the old file after its deletion.
  AVault.WaitForSave();
  QFile source(AVault.FilePath());
  if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error(source.errorString().toStdString());
  const QByteArray data = source.readAll();
  if (source.error() != QFileDevice::NoError) throw std::runtime_error(source.errorString().toStdString());
  source.close();
  {
    // A kill during the copy leaves a whole copy of the vault beside the
    // target; the next start removes it.
    const tvplatform::CopyInProgress copying(ATarget);
    tvplatform::AtomicReplaceFile(ATarget, reinterpret_cast<const uint8_t *>(data.constData()),
                                  static_cast<size_t>(data.size()), 0600);
  }
  // The next start finds the vault where the record says: the old file goes
  // only once the new place is recorded.
  if (ARecord) ARecord(ATarget);
  AVault.SetFilePath(ATarget);
  if (!source.remove()) throw std::runtime_error(source.errorString().toStdString());
  return TVaultMove::Moved;
}
