// Moving the vault's file to another place: the refusal of the place it
// already has, the copy, the removal of the old file and the vault's new path.
#pragma once

#include <QString>

#include <functional>

class TVault;

enum class TVaultMove {
  Moved,
  SameLocation, // refused (tvplatform::IsSameLocation): nothing was touched
};

// Records where the vault's file now lies, durably (the settings file that
// the next start reads); raises when it could not.
using TRecordVaultPath = std::function<void(const QString &APath)>;

// Copies AVault's file to ATarget (overwriting a file there; 0600, missing
// folders made 0700, on disk before it returns), records ATarget with
// ARecord, points the vault at ATarget and only then deletes the old file,
// so a crash or a failure at any step leaves the vault where the record
// says. A failure of the copy or the record throws with its message and
// leaves the vault at its old path (a copy may exist at ATarget). A failure
// to delete the old file throws too, once the vault has moved. The target is
// recorded for the time of the copy (tvplatform::CopyInProgress), so the
// start after a kill during it removes the copy's temporary.
TVaultMove MoveVaultFile(TVault &AVault, const QString &ATarget, const TRecordVaultPath &ARecord);
