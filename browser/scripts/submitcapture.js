(function() {
if (window._fbSubmitReady) return;
window._fbSubmitReady = true;
var userSel = "@USER_SEL@";
var fallbackSel = "@FALLBACK_SEL@";
var lastUser = '', lastPass = '', lastTrusted = 0;
function userActed() {
  return Date.now() - lastTrusted < 1500;
}
function trusted(e) {
  if (e.isTrusted) lastTrusted = Date.now();
  return e.isTrusted;
}
function post(m) {
  window.chrome.webview.postMessage(JSON.stringify(m));
}
// @include masksecret.js
// @include ownvalues.js
// The user's last key, paste, drop or composition step, and the one change
// it may make. A page can raise a trusted input event itself (execCommand,
// also from its own handler of the user's key); only a change of the kind
// and with the text that this very step makes, in that field, right after
// it, is typing, and each step makes one change.
// The step is kept as what typedStep reads of it, with the text of a paste
// or a drop, which can be read only while its event runs.
var lastKey = {t: 0, el: null, ev: null};
function keyed(e) {
  if (!e.isTrusted) return;
  var text = null;
  try {
    var carried = e.clipboardData || e.dataTransfer;
    if (carried) text = String(carried.getData('text/plain'));
  } catch (x) {
  }
  lastKey = {
    t: Date.now(),
    el: e.target,
    ev: {type: e.type, key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, text: text}
  };
}
// Per password field, the values the user's own steps made (the last few),
// which an undo or redo may bring back.
var held = new WeakMap();
['keydown', 'paste', 'drop', 'compositionstart', 'compositionupdate', 'compositionend'].forEach(function(n) {
  document.addEventListener(n, keyed, true);
});
// @include typedinput.js
document.addEventListener('input', function(e) {
  var t = e.target, k = lastKey.ev;
  if (!e.isTrusted || !t || t.tagName !== 'INPUT' || String(t.type).toLowerCase() !== 'password') return;
  if (!k || lastKey.el !== t || Date.now() - lastKey.t >= 1000) return;
  var was = String(pwOk.get(t) || ''), now = String(t.value), made = held.get(t) || [];
  if (!typedStep(k, e, was, now, made)) return;
  if (k.type === 'keydown' || k.type === 'paste' || k.type === 'drop') lastKey.ev = null;
  pwOk.set(t, now);
  made = made.filter(function(v) {
    return v !== was && v !== now;
  });
  made.push(was, now);
  held.set(t, made.slice(-16));
}, true);
function ownPassword() {
  var ps = document.querySelectorAll('input[type=password]');
  for (var i = 0; i < ps.length; i++) {
    var v = String(ps[i].value || '');
    if (v && pwOk.get(ps[i]) === v) return ps[i];
  }
  return null;
}
function findUserField(scope) {
  var f = (scope || document).querySelector(userSel);
  if (f) return f;
  if (scope) return findUserField(null);
  var c = document.querySelectorAll(fallbackSel);
  for (var i = 0; i < c.length; i++) {
    var x = c[i];
    if (x.offsetParent !== null && x.offsetWidth > 20 && x.value) return x;
  }
  return null;
}
function fieldName(f) {
  return String(f.id || f.name || '');
}
function rememberUser() {
  var f = findUserField();
  if (f && f.value) {
    window._fbUser = String(f.value);
    window._fbUserField = fieldName(f);
  }
}
function sendCreds() {
  var p = ownPassword();
  if (!p) return;
  var pass = String(p.value);
  var f = findUserField(p.form);
  var user = f ? String(f.value || '') : String(window._fbUser || '');
  if (!user) return;
  if (user === lastUser && pass === lastPass) return;
  lastUser = user;
  lastPass = pass;
  var field = f ? fieldName(f) : String(window._fbUserField || '');
  var masked = maskSecret(pass);
  post({
    type: 'formsubmit',
    url: location.protocol + '//' + location.host,
    title: String(document.title || ''),
    username: user,
    password: masked[0],
    passwordmask: masked[1],
    userfield: field
  });
}
function capture() {
  try {
    rememberUser();
    sendCreds();
  } catch (e) {
  }
}
function spaNav() {
  post({type: 'spaNav', url: String(location.href)});
}
document.addEventListener('pointerdown', trusted, true);
document.addEventListener('submit', function(e) {
  if (e.isTrusted && userActed()) capture();
}, true);
document.addEventListener('click', function(e) {
  if (!trusted(e)) return;
  var t = e.target;
  if (t && t.closest && t.closest('button,input[type=submit],[role=button],a[class*=btn],a[class*=button]'))
    setTimeout(capture, 100);
}, true);
document.addEventListener('keydown', function(e) {
  if (!trusted(e)) return;
  if (e.key === 'Enter' && e.target && e.target.tagName === 'INPUT') setTimeout(capture, 100);
}, true);
document.addEventListener('@RELAY_CREDS@', function() {
  if (userActed()) capture();
}, true);
document.addEventListener('@RELAY_NAV@', function() {
  if (userActed()) spaNav();
}, true);
window.addEventListener('popstate', function(e) {
  if (e.isTrusted) spaNav();
});
})();
