(function() {
if (window._tavikFocusReady) return;
window._tavikFocusReady = true;
var skip = ['hidden', 'submit', 'button', 'checkbox', 'radio', 'file', 'range'];
var lastInput = {t: 0, key: false, el: null};
function note(key) {
  return function(e) {
    if (e.isTrusted) lastInput = {t: Date.now(), key: key, el: e.target};
  };
}
document.addEventListener('mousedown', note(false), true);
document.addEventListener('keydown', note(true), true);
function userMoved(t) {
  if (Date.now() - lastInput.t > 1000) return false;
  return lastInput.key || lastInput.el === t || (!!lastInput.el && !!t.contains && t.contains(lastInput.el));
}
function tavikCredCheck(e) {
  if (!e.isTrusted) return;
  var t = e.target;
  if (e.type === 'focusin' && !userMoved(t)) return;
  if (!t || t.tagName !== 'INPUT') return;
  var ty = String(t.getAttribute('type') || '').toLowerCase();
  if (skip.indexOf(ty) >= 0) return;
  window._fbFocusEl = t;
  window.chrome.webview.postMessage(JSON.stringify({type: 'focuscred'}));
}
document.addEventListener('focusin', tavikCredCheck, true);
document.addEventListener('click', tavikCredCheck, true);
})();
