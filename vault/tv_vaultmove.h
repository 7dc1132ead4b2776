// Moving the vault's file to another place: the refusal of the place it
// already has, the copy, the removal of the old file and the vault's new path.
#pragma once

#include <QString>

class TVault;

enum class TVaultMove {
  Moved,
  SameLocation, // refused (tvplatform::IsSameLocation): nothing was touched
};

// Copies AVault's file to ATarget (overwriting a file there; 0600, missing
// folders made 0700), deletes the old file and points the vault at ATarget.
// A failure throws with the system's message, and what was done before it
// stays: a copy may exist at ATarget while the vault keeps its old path.
TVaultMove MoveVaultFile(TVault &AVault, const QString &ATarget);
