(function() {
if (window._tavikCollapse) return;
window._tavikCollapse = true;
function collapseEmpty() {
  var els = document.querySelectorAll('div,section,aside,header');
  var minWidth = 0.9 * window.innerWidth;
  for (var i = 0; i < els.length; i++) {
    try {
      var el = els[i];
      if (el.dataset.tavikColl === '1') continue;
      var r = el.getBoundingClientRect();
      if (r.height < 60 || r.width < minWidth) continue;
      if (String(el.textContent || '').trim() !== '') continue;
      if (el.querySelector('img,video,canvas,svg,picture')) continue;
      if (el.children.length > 3) continue;
      el.style.display = 'none';
      el.dataset.tavikColl = '1';
    } catch (e) {
    }
  }
}
setTimeout(collapseEmpty, 2000);
setTimeout(collapseEmpty, 5000);
})();
