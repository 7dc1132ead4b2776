#include "desktop/tv_contextmenu.h"

#include "desktop/tv_regkeys.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace {

const QString kTargets[] = {QStringLiteral("*"), QStringLiteral("Directory")};

} // namespace

bool IsContextMenuRegistered() {
  return tvplatform::Registry().OpenKey(regkeys::ContextMenuVerb(QStringLiteral("*")), false);
}

void RegisterContextMenu() {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  const QString exe = tvplatform::ProgramExePath();
  for (const QString &target : kTargets) {
    const QString key = regkeys::ContextMenuVerb(target);
    if (reg.OpenKey(key, true)) {
      reg.WriteString(key, QString(), QStringLiteral("Aan Tavik toevoegen"));
      reg.WriteString(key, QStringLiteral("Icon"), exe);
    }
    const QString command = key + QStringLiteral("\\command");
    if (reg.OpenKey(command, true))
      reg.WriteString(command, QString(), '"' + exe + QStringLiteral("\" /addlink \"%1\""));
  }
}

void UnregisterContextMenu() {
  tvplatform::IRegistry &reg = tvplatform::Registry();
  for (const QString &target : kTargets)
    reg.DeleteKey(regkeys::ContextMenuVerb(target));
}
