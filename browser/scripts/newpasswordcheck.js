(function() {
if (window._fbNewPwChecked) return;
window._fbNewPwChecked = true;
if (document.querySelectorAll('input[type=password]').length >= 2 ||
    document.querySelector('input[autocomplete=new-password]'))
  window.chrome.webview.postMessage(JSON.stringify({type: 'newpassword'}));
})();
