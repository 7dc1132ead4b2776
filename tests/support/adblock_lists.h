// An ad blocker on a store emptied of every list, with the domains a test
// names on its hosts, malware and phishing lists.
#pragma once

#include "store/tv_adblock.h"
#include "store/tv_database.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tvtest {

// The text of a hosts file that lists Names.
inline QString HostsList(const QStringList &names) {
  QString text = QStringLiteral("127.0.0.1 localhost\n");
  for (const QString &n : names)
    text += QStringLiteral("0.0.0.0 ") + n + QLatin1Char('\n');
  return text;
}

// Empties Db's lists, trusted domains and what is cached of them.
inline void ClearAdBlockTables(TTavikDB &db) {
  for (const char *t :
       {"blocked_domains", "blocked_patterns", "whitelist", "cosmetic_filters", "meta", "cache_meta"})
    db.ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
}

// An ad blocker of Db, emptied first, with every list on and these domains on
// the hosts, malware and phishing list.
inline std::unique_ptr<TAdBlocker> ListedAdBlocker(TTavikDB &db, const QStringList &hosts,
                                                   const QStringList &malware, const QStringList &phishing) {
  ClearAdBlockTables(db);
  auto blocker = std::make_unique<TAdBlocker>(db);
  blocker->UpdateListFromData(0, HostsList(hosts));
  blocker->UpdateListFromData(1, HostsList(malware));
  blocker->UpdateListFromData(2, HostsList(phishing));
  for (int n = 0; n < kBlocklistCount; ++n)
    blocker->SetListEnabled(n, true);
  return blocker;
}

} // namespace tvtest
