// Where a pending drop lands relative to the row under the cursor; shared by
// the bookmark dropdown and the menu window's tree.
#pragma once

enum class TDropZone {
  dzNone,
  dzAbove,
  dzInto,
  dzBelow,
};
