#include "starter/tv_avsource.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

// A product counts as installed when any of its marker paths exists.
struct TKnownProduct {
  const char *Name;
  const char *Markers[4]; // unused slots are null
};

const TKnownProduct kKnownProducts[] = {
    {"ClamAV", {"usr/bin/clamscan", "usr/sbin/clamd", "usr/bin/clamdscan", "usr/local/bin/clamscan"}},
    {"Microsoft Defender for Endpoint", {"opt/microsoft/mdatp"}},
    {"Sophos Protection for Linux", {"opt/sophos-spl"}},
    {"Sophos Anti-Virus", {"opt/sophos-av"}},
    {"ESET Endpoint Antivirus", {"opt/eset/eea"}},
    {"ESET Server Security", {"opt/eset/efs"}},
    {"Kaspersky Endpoint Security", {"opt/kaspersky/kesl"}},
    {"Bitdefender Endpoint Security Tools", {"opt/bitdefender-security-tools"}},
    {"McAfee Endpoint Security", {"opt/McAfee/ens"}},
    {"F-Secure Linux Security", {"opt/f-secure"}},
    {"Trend Micro Deep Security Agent", {"opt/ds_agent"}},
};

} // namespace

TInstalledAntivirusSource::TInstalledAntivirusSource(QString Root) : FRoot(std::move(Root)) {}

void TInstalledAntivirusSource::ForEachProduct(
    const std::function<void(const QString &DisplayName)> &OnProduct) {
  const QDir root(FRoot);
  for (const TKnownProduct &product : kKnownProducts) {
    for (const char *marker : product.Markers) {
      if (marker && QFileInfo::exists(root.filePath(QString::fromLatin1(marker)))) {
        OnProduct(QString::fromLatin1(product.Name));
        break;
      }
    }
  }
}
