// Where the starter learns which antivirus products this computer has.
#pragma once

#include <QString>
#include <functional>

class IAntivirusSource {
public:
  virtual ~IAntivirusSource() = default;
  // Reports the display name of every product, one call per product, in the
  // source's own order. It may throw part-way; names already reported stay
  // reported.
  virtual void ForEachProduct(const std::function<void(const QString &DisplayName)> &OnProduct) = 0;
};

// Recognises installed products by the files their packages put in place
// (a scanner binary or the product's folder under /opt). Root is the folder
// the fixed paths are taken from: "/" on a real system.
class TInstalledAntivirusSource : public IAntivirusSource {
public:
  explicit TInstalledAntivirusSource(QString Root = QStringLiteral("/"));
  void ForEachProduct(const std::function<void(const QString &DisplayName)> &OnProduct) override;

private:
  QString FRoot;
};
