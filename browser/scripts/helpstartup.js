(function() {
if (document.getElementById('tavikStartupCb')) return;
var host = document.querySelector('.container') || document.body;
if (!host) return;
var block = document.createElement('div');
block.style.cssText = 'text-align:center;margin-top:18px;margin-bottom:8px;';
var label = document.createElement('label');
label.style.cssText =
    "font-family:'Segoe UI',sans-serif;font-size:0.95em;color:#6b7280;cursor:pointer;user-select:none;";
var cb = document.createElement('input');
cb.type = 'checkbox';
cb.id = 'tavikStartupCb';
cb.style.cssText = 'margin-right:6px;vertical-align:middle;';
cb.checked = '@CHECKED@' === 'true';
cb.addEventListener('change', function(e) {
  // A script's click() changes the box with a trusted event too; only the
  // user's own click comes with the user's activation.
  if (!e.isTrusted || !(navigator.userActivation && navigator.userActivation.isActive)) return;
  window.chrome.webview.postMessage(JSON.stringify({type: 'helpstartup', hide: cb.checked}));
});
label.appendChild(cb);
label.appendChild(document.createTextNode('Niet meer tonen bij opstarten'));
block.appendChild(label);
host.appendChild(block);
})();
