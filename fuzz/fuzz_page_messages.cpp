// Messages posted by pages: parsing, the sender checks for each type, the
// typed message read from them, and the texts built from their fields.
#include "browser/tv_pagemessages.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QJsonObject message;
  if (ParsePageMessage(text, message)) {
    const QString url = MessageText(message, QStringLiteral("url"));
    // Every type over the same object, whatever its own type field says.
    for (const char *t : {"contextmenu", "formdata", "formsubmit", "learnfield", "focuscred", "spaNav", "key",
                          "newpassword", "trustdomain", "addbookmark", "closehelp", "helpstartup",
                          "sharebyemail", "retry", "externlink", "other"}) {
      const QString type = QString::fromLatin1(t);
      (void)PageMessageAccepted(type, message, url, MessageText(message, QStringLiteral("domain")), nullptr);
      if (const auto typed = TypedPageMessage(type, message))
        if (const auto *cm = std::get_if<TContextMenuMessage>(&*typed)) (void)VideoWatchURL(cm->VideoURL);
    }
  }
  // The whole way, as the window reads a message: from its own address and
  // from the help page.
  (void)ReadPageMessage(text, QStringLiteral("https://login.test/"), QStringLiteral("https://login.test:443"),
                        nullptr);
  (void)ReadPageMessage(text, QStringLiteral("file:///usr/share/tavik/help.html"), QString(), nullptr);
  (void)IsHelpPageAddress(text);
  (void)VideoWatchURL(text);
  (void)ExternLinkText(text);
  return 0;
}
