// The system's reason for a failed file operation, in Dutch for the errors a
// user meets (a full disk, a read-only or forbidden folder, a missing file);
// any other error keeps the system's own text.
#pragma once

#include <string>

namespace tvplatform {

std::string SystemReason(int err);

} // namespace tvplatform
