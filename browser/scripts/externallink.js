(function() {
if (window._fbExtLinkReady) return;
window._fbExtLinkReady = true;
function baseDomain(h) {
  h = String(h || '').toLowerCase();
  if (h.indexOf('www.') === 0) h = h.substring(4);
  var parts = h.split('.');
  if (/\.(co|com|net|org|gov|ac|edu)\.[a-z]{2}$/.test(h)) return parts.slice(-3).join('.');
  return parts.slice(-2).join('.');
}
var own = baseDomain(location.hostname);
var last = '', timer = null;
function send(d) {
  if (d === last) return;
  last = d;
  window.chrome.webview.postMessage(JSON.stringify({type: 'externlink', domain: d}));
}
function clearLater() {
  if (timer) clearTimeout(timer);
  timer = setTimeout(function() {
    timer = null;
    send('');
  }, 200);
}
function linkOf(t) {
  return t && t.closest ? t.closest('a[href]') : null;
}
document.addEventListener('mouseover', function(e) {
  if (!e.isTrusted) return;
  var a = linkOf(e.target);
  if (!a) {
    if (last) clearLater();
    return;
  }
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  var d = '';
  try {
    var u = new URL(a.getAttribute('href'), location.href);
    if (u.protocol === 'http:' || u.protocol === 'https:') {
      var b = baseDomain(u.hostname);
      if (b && b !== own) d = b;
    }
  } catch (x) {
  }
  send(d);
}, true);
document.addEventListener('mouseout', function(e) {
  if (!e.isTrusted) return;
  var a = linkOf(e.target);
  if (!a) return;
  var to = e.relatedTarget;
  if (to && a.contains(to)) return;
  clearLater();
}, true);
})();
