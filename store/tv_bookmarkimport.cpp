#include "store/tv_bookmarkimport.h"

#include "store/tv_menuconfig.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Only A-Z change, so positions found in the copy hold in the original line
// (a full Unicode mapping can change the length).
QString AsciiUpper(const QString &s) {
  QString out = s;
  for (QChar &c : out)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return out;
}

bool AllDigits(const QString &s, int base) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    const bool dec = u >= '0' && u <= '9';
    const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!(dec || (base == 16 && hex))) return false;
  }
  return true;
}

// The replacement of reference Name (between "&" and ";"), or nothing.
std::optional<QString> Resolve(const QString &name) {
  if (name == QLatin1String("amp")) return QStringLiteral("&");
  if (name == QLatin1String("lt")) return QStringLiteral("<");
  if (name == QLatin1String("gt")) return QStringLiteral(">");
  if (name == QLatin1String("quot")) return QStringLiteral("\"");
  if (name == QLatin1String("apos")) return QStringLiteral("'");
  if (!name.startsWith(QLatin1Char('#'))) return std::nullopt;
  QString digits = name.mid(1);
  int base = 10;
  if (digits.startsWith(QLatin1Char('x')) || digits.startsWith(QLatin1Char('X'))) {
    digits.remove(0, 1);
    base = 16;
  }
  if (!AllDigits(digits, base)) return std::nullopt;
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, base);
  // One UTF-16 code unit; a lone surrogate would not be text.
  if (!ok || value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return QString(QChar(static_cast<char16_t>(value)));
}

// The lines of Text, split at CR LF, LF or CR, as views into it (no copies).
std::vector<QStringView> SplitLines(const QString &text) {
  std::vector<QStringView> lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  const QChar *data = text.constData();
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && data[i] != QLatin1Char('\r') && data[i] != QLatin1Char('\n')) continue;
    lines.emplace_back(data + start, i - start);
    if (i < n && data[i] == QLatin1Char('\r') && i + 1 < n && data[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  return lines;
}

// The readers below take the line with its upper-case copy, so a line is
// raised to upper case once however many tags are looked for in it.

QString AttributeIn(QStringView line, QStringView upper, QStringView keyUpper) {
  const qsizetype at = upper.indexOf(keyUpper);
  if (at < 0) return QString();
  const qsizetype quotePos = at + keyUpper.size();
  if (quotePos >= line.size()) return QString();
  const QChar quote = line[quotePos];
  if (quote != QLatin1Char('"') && quote != QLatin1Char('\'')) return QString();
  const qsizetype end = line.indexOf(quote, quotePos + 1);
  return (end < 0 ? line.mid(quotePos + 1) : line.mid(quotePos + 1, end - quotePos - 1)).toString();
}

QString TagTextIn(QStringView line, QStringView upper, QStringView openUpper, QStringView closeUpper) {
  const qsizetype open = upper.indexOf(openUpper);
  if (open < 0) return QString();
  const qsizetype gt = upper.indexOf(QLatin1Char('>'), open);
  if (gt < 0) return QString();
  const qsizetype close = upper.indexOf(closeUpper);
  if (close <= gt) return QString();
  return line.mid(gt + 1, close - gt - 1).trimmed().toString();
}

} // namespace

QString DecodeHTMLEntities(const QString &text) {
  if (!text.contains(QLatin1Char('&'))) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (text[i] != QLatin1Char('&')) {
      out += text[i++];
      continue;
    }
    qsizetype semi = -1;
    for (qsizetype k = i + 1; k <= i + 12 && k < n; ++k)
      if (text[k] == QLatin1Char(';')) {
        semi = k;
        break;
      }
    if (semi < 0) {
      out += text[i++];
      continue;
    }
    const std::optional<QString> replacement = Resolve(text.mid(i + 1, semi - i - 1));
    out += replacement ? *replacement : text.mid(i, semi - i + 1);
    i = semi + 1;
  }
  return out;
}

QString GetHTMLAttribute(const QString &line, const QString &attrName) {
  return AttributeIn(line, AsciiUpper(line), QString(AsciiUpper(attrName) + QLatin1Char('=')));
}

QString GetTagText(const QString &line, const QString &openTag, const QString &closeTag) {
  return TagTextIn(line, AsciiUpper(line), AsciiUpper(openTag), AsciiUpper(closeTag));
}

bool IsToolbarFolderLine(const QString &line) {
  return AsciiUpper(line).contains(QLatin1String("PERSONAL_TOOLBAR_FOLDER=\"TRUE\""));
}

QString StripDataURIPrefix(const QString &value) {
  static const QString marker = QStringLiteral("base64,");
  const qsizetype at = value.indexOf(marker);
  return at < 0 ? value : value.mid(at + marker.size());
}

TBookmarkImport ReadBookmarksHTML(const QString &filePath) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot open file \"" + filePath.toStdString() + "\". " +
                             file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error("Cannot read file \"" + filePath.toStdString() + "\". " +
                             file.errorString().toStdString());
  const QString text = QString::fromUtf8(bytes); // drops a byte-order mark

  // The nodes grow under a holder that is not part of any model.
  TMenuNode holder;
  TMenuNode *const parent = &holder;
  TMenuNode *current = parent;
  std::vector<TMenuNode *> stack;
  int depth = 0;
  bool inside = false;
  int barDepth = 0;
  int count = 0;

  static const QString kH3 = QStringLiteral("<H3"), kH3End = QStringLiteral("</H3>");
  static const QString kA = QStringLiteral("<A"), kAEnd = QStringLiteral("</A>");
  static const QString kHref = QStringLiteral("HREF="), kIcon = QStringLiteral("ICON=");
  QString upper;
  for (const QStringView raw : SplitLines(text)) {
    const QStringView line = raw.trimmed();
    if (line.isEmpty()) continue;
    // One buffer for every line's upper-case copy (only A-Z change, so
    // positions found in it hold in the line).
    upper.resize(line.size());
    QChar *u = upper.data();
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      u[i] = c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c;
    }
    if (upper.contains(QLatin1String("<H3"))) {
      const QString title = TagTextIn(line, upper, kH3, kH3End);
      if (!inside) {
        if (upper.contains(QLatin1String("PERSONAL_TOOLBAR_FOLDER=\"TRUE\""))) {
          inside = true;
          barDepth = depth;
        }
        continue;
      }
      // A heading without a title on its line still opens a folder (with an
      // empty name), so that the end of its list closes it again and the
      // folders stay nested as in the file.
      if (stack.size() >= size_t(kMaxBookmarkFolderDepth))
        throw std::runtime_error(QStringLiteral("de mappen zijn dieper genest dan %1 niveaus")
                                     .arg(kMaxBookmarkFolderDepth)
                                     .toStdString());
      TMenuNode *folder = current->AddChild();
      folder->SetItemType(TMenuItemType::mitFolder);
      folder->SetName(DecodeHTMLEntities(title));
      stack.push_back(current);
      current = folder;
    } else if (upper.contains(QLatin1String("<A "))) {
      if (!inside) continue;
      const QString address = AttributeIn(line, upper, kHref);
      if (address.isEmpty()) continue;
      QString caption = TagTextIn(line, upper, kA, kAEnd);
      if (caption.isEmpty()) caption = address;
      TMenuNode *bookmark = current->AddChild();
      bookmark->SetItemType(TMenuItemType::mitBookmark);
      bookmark->SetName(DecodeHTMLEntities(caption));
      bookmark->SetPath(DecodeHTMLEntities(address));
      const QString icon = AttributeIn(line, upper, kIcon);
      if (!icon.isEmpty()) bookmark->SetIconData(StripDataURIPrefix(icon));
      ++count;
    } else if (upper.contains(QLatin1String("<DL>"))) {
      ++depth;
    } else if (upper.contains(QLatin1String("</DL>"))) {
      --depth;
      if (inside && depth <= barDepth) {
        inside = false;
        // A later bookmarks-bar folder starts again at the caller's parent,
        // even when the lists above were not closed properly.
        stack.clear();
        current = parent;
      } else if (inside && !stack.empty()) {
        current = stack.back();
        stack.pop_back();
      }
    }
  }
  TBookmarkImport result;
  result.Count = count;
  // Taken from the back, so a bar of many bookmarks costs no shifting.
  for (int i = holder.Children().Count() - 1; i >= 0; --i)
    result.Nodes.push_back(holder.Children().ExtractAt(i));
  std::reverse(result.Nodes.begin(), result.Nodes.end());
  return result;
}

int ImportBookmarksHTML(const QString &filePath, TMenuNode *parent, TMenuConfig &config) {
  TBookmarkImport read = ReadBookmarksHTML(filePath);
  config.AppendDetached(parent, std::move(read.Nodes));
  return read.Count;
}
