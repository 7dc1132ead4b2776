// The scripts a browser window runs in every page after it loaded: they
// report focus on input fields, right-clicks, shortcut keys, double clicks,
// submitted logins, in-page navigation, links to other sites and new-password
// forms as page messages, and hide empty blocks, video-site advertising and
// sponsored results. Every script is one self-invoking function; each message
// is a JSON object with a field "type", posted as text.
//
// Worlds: all scripts run in our isolated script world (they read and change
// the page's document and can post), except the submit-capture relay, which
// has to wrap the page's own fetch, XMLHttpRequest and history functions and
// therefore runs in the page's world, where nothing can post. It only raises
// a bare DOM event; the isolated side then reads everything it sends from the
// document itself, and acts on it only right after the user's own click or
// key, so a page that raises the event can't put words in its mouth. Every
// listener ignores events the page makes up itself (event.isTrusted). Page
// state that other scripts share (window._fbCtxEl, window._fbFocusEl,
// window._fbUser, window._fbUserField, the values of ownvalues.js and the
// guards) lives in the isolated world.
//
// Pure text builders: no engine, no widgets.
#pragma once

#include <QString>

// The user-name field and the field to fall back on, shared by the page
// scripts and the credential scripts.
inline constexpr char kUserFieldSelector[] =
    "input[type=email],input[name=user],input[name=username],input[name=login],input[name=email],"
    "input[type=text][name*=user],input[type=text][name*=email],input[type=text][name*=login],"
    "input[autocomplete=username],input[autocomplete=email]";
inline constexpr char kFallbackFieldSelector[] =
    "input:not([type=password]):not([type=hidden]):not([type=submit]):not([type=button])"
    ":not([type=checkbox]):not([type=radio]):not([type=file])";

// The text of one of the script files built into the program (in
// browser/scripts/), each line "// @include NAME.js" replaced by that file;
// empty for a name that is none of them. The shared files, included by the
// scripts or put together with other script text by the builders:
// - masksecret.js: a function maskSecret(s) for the scripts that post a
//   password: it returns [masked, mask], two arrays of numbers of s's
//   length, each UTF-16 unit of s XOR-ed with a fresh random unit of the
//   mask. The message then carries the password only masked ("password"
//   and "passwordmask"), so that no copy of the message text on its way
//   through the engine and the channel holds it; only the reader puts it
//   together again.
// - ownvalues.js: the values a page may not set for us, kept in our
//   isolated world where the page's own scripts can't reach them: pwOk
//   (window._fbPwOk) holds, per password field, the value a captured login
//   may take from it (what the user typed into that very field, or what our
//   fill or generator put in), and filled (window._fbFilled), per field, the
//   value our fill wrote, which a later fill may replace. A value a page
//   writes into a field matches neither.
// - valuesetter.js: setVal(el, v) through the input elements' own value
//   setter, so that pages whose frameworks watch the property see the
//   change, and fire(el), the input and change events after it.
// - shownfield.js: a function shown(el), whether the user can see the field
//   el. A page that wants a password filled where the user does not see it
//   has many ways to hide a field, each of them checked:
//   - it and every ancestor displayed, the field itself visible, and the
//     opacity of the whole chain (opacity and opacity filters multiplied) at
//     least 0.3; no ancestor's clip-path, mask or clip over it;
//   - at least 4 pixels each way of it inside the viewport and inside every
//     ancestor whose overflow clips it (those of its containing blocks; the
//     page's root and body scroll with the viewport);
//   - its text not transparent nor of its background's colour;
//   - the element at the centre of its visible part is the field itself or
//     its label, not something laid over it.
QString PageScriptFile(const QString &Name);

// The site names behind the video-site and sponsored-result scripts.
inline constexpr char kVideoSiteDomain[] = "youtube.com";
inline constexpr char kVideoSiteName[] = "youtube"; // in an embedded frame's address
inline constexpr char kVideoSiteShortHost[] = "youtu.be";
inline constexpr char kVideoSiteNoCookieDomain[] = "youtube-nocookie.com"; // its embedded players' host
inline constexpr char kSearchEngineName[] = "google";                      // under com, nl, de, be, fr, co.uk
inline constexpr char kShopName[] = "amazon";                              // under nl, de, com, co.uk, fr, be
inline constexpr char kDutchShopDomain[] = "bol.com";
inline constexpr char kLightSearchDomain[] = "duckduckgo.com";
inline constexpr char kLightSearchName[] = "DuckDuckGo"; // on the navigation popup

// The text made safe inside a single- or double-quoted script string: NUL,
// tab, line feed, carriage return, U+2028 and U+2029 as escapes, a backslash
// before each quote and backslash; everything else unchanged.
QString EscapeJSString(const QString &Text);

// Sets every guard of the page scripts back to false, so that each script
// installs itself again in the current document.
QString BuildGuardResetScript();

// Posts "focuscred" on the user's focus of, or click into, a text-like
// input, and keeps that input as window._fbFocusEl for the fill script.
QString BuildFocusScript();
// Hides wide, tall, empty blocks 2 and 5 seconds after it ran.
QString BuildCollapseScript();
// Right-clicks ("contextmenu"), double clicks and shortcut keys ("key").
QString BuildContextMenuScript();
// Submitted logins ("formsubmit") and in-page navigation ("spaNav"); the
// isolated half, run first. A login is sent only with a password that the
// user typed into its field (or that our fill or generator put there, see
// ownvalues.js), never one the page wrote itself.
QString BuildSubmitCaptureScript();
// The half of the submit capture that runs in the page's own world: wraps
// fetch, XMLHttpRequest.send and history.pushState/replaceState and tells
// the isolated half through a bare DOM event. It keeps no state the page can
// see: run it once per document, as BuildRelayGuardScript tells.
QString BuildSubmitCaptureRelayScript();
// Runs in the isolated world and returns true the first time in a document
// (the relay is to be installed), false after.
QString BuildRelayGuardScript();
// Hides the video site's advertising and skips its video ads.
QString BuildVideoAdScript();
// Hides sponsored results on the search engine and the shops, and adds
// CosmeticCSS (the element-hiding rules of the page's domain) as a style
// element when it is not empty.
QString BuildSponsoredFilterScript(const QString &CosmeticCSS);
// Reports the base domain of a hovered link to another site ("externlink").
QString BuildExternalLinkScript();
// Posts "newpassword" when the page asks for a new password.
QString BuildNewPasswordCheckScript();
// Adds the "don't show at start-up" switch to the help page, checked when
// HideAtStartup; a change posts "helpstartup".
QString BuildHelpStartupScript(bool HideAtStartup);

// The page zoom one step up or down (down to 0.3 at least).
QString BuildZoomInScript();
QString BuildZoomOutScript();

// Whether Address is on the video site (its domain, "www." or "m." host, or
// a host under it).
bool IsVideoSiteURL(const QString &Address);
// Whether Address is on a site whose sponsored results the filter hides.
bool IsSponsoredFilterSite(const QString &Address);
