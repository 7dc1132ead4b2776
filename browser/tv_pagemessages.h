// The browser window's side of the page messages, without the window: reading
// a message and its fields, the test of whether the posting page may send it,
// the typed message the window acts on, the visibility of the page's
// context-menu items, the texts and scripts that the messages and the menu
// items need, and the share-by-e-mail message.
//
// Pure logic: no engine, no widgets.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

class TAdBlocker;

// The message as a JSON object; false for anything else (invalid JSON, an
// array, a number, ...).
bool ParsePageMessage(const QString &AText, QJsonObject &AMessage);
// A text field: missing or null reads as empty, another value as its text.
QString MessageText(const QJsonObject &AMessage, const QString &AField);
// A switch field: missing, null or anything but true reads as false.
bool MessageBool(const QJsonObject &AMessage, const QString &AField);

// The window's own test for the local help page.
bool IsHelpPageAddress(const QString &AURL);

// Whether a message of AType may be acted on when the document at ASource
// posted it. Only the warning page that the request filter served may trust
// a domain, only the local help page may send the help page's messages, and
// the credential messages only concern the posting page's own site: scheme,
// host and port (ACredentialDomain is the site key of the selected
// credential, TCredentialSite::Key). Every other
// type passes.
bool PageMessageAccepted(const QString &AType, const QJsonObject &AMessage, const QString &ASource,
                         const QString &ACredentialDomain, const TAdBlocker *AAdBlocker);

// The typed page messages: one struct per type, holding the fields that type
// carries, read and bounded once. A text field that is missing or null is
// empty; a switch is true only for JSON true.
struct TContextMenuMessage {
  bool IsInput = false, HasSelection = false, IsPassword = false;
  QString VideoURL;
};
// "formdata" and "formsubmit": a credential the page's form holds. The page
// sends the password masked ("password" and "passwordmask", see
// masksecret.js); a message with a plain or damaged one is no message.
// Wipes the password when it goes.
struct TFormCredentialMessage {
  QString URL, Title, Username, Password, UserField;
  TFormCredentialMessage() = default;
  TFormCredentialMessage(const TFormCredentialMessage &) = default;
  TFormCredentialMessage(TFormCredentialMessage &&) = default;
  TFormCredentialMessage &operator=(const TFormCredentialMessage &) = default;
  TFormCredentialMessage &operator=(TFormCredentialMessage &&) = default;
  ~TFormCredentialMessage();
};
struct TLearnFieldMessage {
  QString UserField;
};
struct TFocusCredMessage {};
struct TSpaNavMessage {
  QString URL;
};
// The keys a page script relays; any other key is no message.
enum class TPageKey { Escape, Refresh, Back, Forward, ZoomIn, ZoomOut, FullScreen, FocusURL };
struct TKeyMessage {
  TPageKey Key = TPageKey::Escape;
};
struct TNewPasswordMessage {};
// Only with both fields set.
struct TTrustDomainMessage {
  QString Domain, URL;
};
struct TAddBookmarkMessage {
  QString Title, URL, Icon;
};
struct TCloseHelpMessage {};
struct THelpStartupMessage {
  bool Hide = false;
};
struct TShareByEmailMessage {};
struct TRetryMessage {};
struct TExternLinkMessage {
  QString Domain;
};
using TPageMessage =
    std::variant<TContextMenuMessage, TFormCredentialMessage, TLearnFieldMessage, TFocusCredMessage,
                 TSpaNavMessage, TKeyMessage, TNewPasswordMessage, TTrustDomainMessage, TAddBookmarkMessage,
                 TCloseHelpMessage, THelpStartupMessage, TShareByEmailMessage, TRetryMessage,
                 TExternLinkMessage>;

// Limits on what a page may post: the whole message text, and each field
// (addresses and icons, the other texts). A message over a limit is no
// message; a title over its limit is cut short.
inline constexpr qsizetype kMaxPageMessageLength = 256 * 1024;
inline constexpr qsizetype kMaxMessageAddressLength = 64 * 1024;
inline constexpr qsizetype kMaxMessageTextLength = 4096;
inline constexpr qsizetype kMaxMessageTitleLength = 1024;

// The typed message for a message of AType; nothing for an unknown type
// (compared exactly) or a field out of bounds. Does not check the poster.
std::optional<TPageMessage> TypedPageMessage(const QString &AType, const QJsonObject &AMessage);
// The whole way from the posted text to the message the window acts on:
// parsed as JSON, accepted from the poster ASource (PageMessageAccepted) and
// typed. Nothing for anything else.
std::optional<TPageMessage> ReadPageMessage(const QString &AText, const QString &ASource,
                                            const QString &ACredentialDomain, const TAdBlocker *AAdBlocker);

// The context-menu items shown for a right-click.
struct TContextMenuItems {
  bool Cut = false, Copy = false, Paste = false, Sep1 = false, GeneratePassword = false,
       SaveCredential = false, Sep2 = false, OpenVideo = false, SepVideo = false;
};
TContextMenuItems ContextMenuItems(bool AIsInput, bool AHasSelection, bool AIsPassword,
                                   const QString &AVideoURL);
// Whether a right-click gets the context menu; otherwise the navigation
// popup opens.
bool ContextMenuWanted(bool AIsInput, bool AHasSelection, const QString &AVideoURL);

// The external-link label's text for a domain.
QString ExternLinkText(const QString &ADomain);
// The watch page for an embedded video frame's address ("/embed/<id>"),
// otherwise the address unchanged.
QString VideoWatchURL(const QString &AFrameURL);

// The fill script for the selected credential: the stored user field (id or
// name; empty when none), the user name and the password. Runs in the
// isolated world and fills only the form of the field the user is in
// (window._fbFocusEl), only fields the user can see, and only empty fields or
// fields that still hold what it filled before. The password is in it only masked (see MaskedSecret in the
// source), as the engine keeps copies of each script it runs; wipe it all
// the same.
QString BuildAutofillScript(const QString &AUserField, const QString &AUsername, const QString &APassword);
// Posts "formdata" from the form around the right-clicked field, the
// password masked.
QString BuildSaveCredentialScript();
// Sets APassword into the right-clicked password field and every password
// field after it. The password is in it only masked, as above.
QString BuildGeneratePasswordScript(const QString &APassword);
// Focuses the right-clicked input again before a paste.
QString BuildRefocusScript();

// The share message: UTF-8 with a byte-order mark, CR LF after every line.
QByteArray BuildShareMessage();
// Writes the share message as "tavik-share.eml" in the user's temporary
// folder, replacing an older one; returns its path. Raises
// std::runtime_error when it can't be written.
QString WriteShareMessage();
