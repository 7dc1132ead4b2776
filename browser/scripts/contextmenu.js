(function() {
if (window._fbCtxReady) return;
window._fbCtxReady = true;
function post(m) {
  window.chrome.webview.postMessage(JSON.stringify(m));
}
var videoSite = /@VIDEO_NAME@|@VIDEO_SHORT@/i;
document.addEventListener('contextmenu', function(e) {
  if (!e.isTrusted) return;
  var t = e.target;
  var tag = t && t.tagName ? t.tagName : '';
  var isInput = tag === 'INPUT' || tag === 'TEXTAREA';
  var videoUrl = '';
  if (tag === 'IFRAME') {
    var src = String(t.src || '');
    if (videoSite.test(src)) videoUrl = src;
  }
  e.preventDefault();
  e.stopPropagation();
  window._fbCtxEl = isInput ? t : null;
  var sel = window.getSelection();
  post({
    type: 'contextmenu',
    isInput: isInput,
    isPassword: tag === 'INPUT' && String(t.type || '').toLowerCase() === 'password',
    videoUrl: videoUrl,
    hasSelection: !!sel && sel.toString() !== ''
  });
}, true);
document.addEventListener('dblclick', function(e) {
  if (!e.isTrusted) return;
  var t = e.target;
  var tag = t && t.tagName ? t.tagName : '';
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (t && t.isContentEditable)) return;
  try {
    var sel = window.getSelection();
    if (sel) sel.removeAllRanges();
  } catch (x) {
  }
  post({type: 'key', key: 'fullscreen'});
}, false);
document.addEventListener('keydown', function(e) {
  if (!e.isTrusted) return;
  var k = e.key, key = '';
  if (k === 'Escape')
    key = 'escape';
  else if (k === 'F11')
    key = 'fullscreen';
  else if (k === 'F5')
    key = 'refresh';
  else if (e.altKey && k === 'ArrowLeft')
    key = 'back';
  else if (e.altKey && k === 'ArrowRight')
    key = 'forward';
  else if (e.ctrlKey && (k === '+' || k === '='))
    key = 'zoomin';
  else if (e.ctrlKey && k === '-')
    key = 'zoomout';
  else if (e.ctrlKey && k === 'l')
    key = 'focusurl';
  if (!key) return;
  e.preventDefault();
  post({type: 'key', key: key});
}, true);
})();
