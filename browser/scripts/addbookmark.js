(function() {
var sent = false;
function post(icon) {
  if (sent) return;
  sent = true;
  window.chrome.webview.postMessage(JSON.stringify(
      {type: 'addbookmark', url: location.href, title: document.title || location.hostname, icon: icon}));
}
var links = document.querySelectorAll('link[rel*=icon]');
var href = links.length ? links[links.length - 1].href : '';
if (!href) href = location.origin + '/favicon.ico';
var img = new Image();
img.crossOrigin = 'anonymous';
img.onload = function() {
  var data = '';
  try {
    var c = document.createElement('canvas');
    c.width = 16;
    c.height = 16;
    c.getContext('2d').drawImage(img, 0, 0, 16, 16);
    var u = c.toDataURL('image/png');
    var i = u.indexOf(',');
    data = i >= 0 ? u.substring(i + 1) : '';
  } catch (e) {
    data = '';
  }
  post(data);
};
img.onerror = function() {
  post('');
};
img.src = href;
})();
