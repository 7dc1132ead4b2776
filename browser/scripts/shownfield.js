function shown(el) {
  if (!el || !el.isConnected || !el.getBoundingClientRect) return false;
  function up(n) {
    var p = n.parentElement;
    if (p) return p;
    var r = n.getRootNode && n.getRootNode();
    return r && r.host || null;
  }
  function rgba(c) {
    var m = /^rgba?\(([^)]*)\)$/.exec(String(c || '').trim());
    if (!m) return null;
    var v = m[1].split(/[\s,\/]+/)
                .filter(function(x) {
                  return x !== '';
                })
                .map(parseFloat);
    return v.length < 3 ? null : [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
  }
  function filterOpacity(f) {
    var o = 1, re = /opacity\(\s*([\d.]+)(%?)\s*\)/g, m;
    while ((m = re.exec(String(f || ''))) !== null) o *= m[2] ? parseFloat(m[1]) / 100 : parseFloat(m[1]);
    return o;
  }
  var s = getComputedStyle(el), r = el.getBoundingClientRect(), de = document.documentElement;
  if (s.visibility !== 'visible') return false;
  var x1 = Math.max(r.left, 0), y1 = Math.max(r.top, 0);
  var x2 = Math.min(r.right, de.clientWidth || innerWidth),
      y2 = Math.min(r.bottom, de.clientHeight || innerHeight);
  var op = 1, cb = s.position;
  for (var n = el; n; n = up(n)) {
    var c = n === el ? s : getComputedStyle(n);
    if (c.display === 'none') return false;
    op *= parseFloat(c.opacity) * filterOpacity(c.filter);
    if ((c.clipPath || 'none') !== 'none' || (c.maskImage || c.webkitMaskImage || 'none') !== 'none')
      return false;
    if ((c.position === 'absolute' || c.position === 'fixed') && (c.clip || 'auto') !== 'auto') return false;
    if (n === el || cb === 'fixed' || (cb === 'absolute' && c.position === 'static')) continue;
    if (n !== de && n !== document.body && (c.overflowX !== 'visible' || c.overflowY !== 'visible')) {
      var q = n.getBoundingClientRect();
      x1 = Math.max(x1, q.left);
      y1 = Math.max(y1, q.top);
      x2 = Math.min(x2, q.right);
      y2 = Math.min(y2, q.bottom);
    }
    cb = c.position;
  }
  if (!(op >= 0.3) || x2 - x1 < 4 || y2 - y1 < 4) return false;
  var ink = rgba(s.webkitTextFillColor || s.color), text = rgba(s.color);
  if ((ink && ink[3] < 0.3) || (text && text[3] < 0.3)) return false;
  var bg = null;
  for (var b = el; b && !bg; b = up(b)) {
    var k = rgba(getComputedStyle(b).backgroundColor);
    if (k && k[3] >= 0.5) bg = k;
  }
  bg = bg || [255, 255, 255, 1];
  if (ink && Math.max(Math.abs(ink[0] - bg[0]), Math.abs(ink[1] - bg[1]), Math.abs(ink[2] - bg[2])) < 24)
    return false;
  var root = el.getRootNode && el.getRootNode(), at = root && root.elementFromPoint ? root : document;
  var hit = at.elementFromPoint((x1 + x2) / 2, (y1 + y2) / 2);
  if (hit === el) return true;
  var label = hit && hit.closest ? hit.closest('label') : null;
  return !!label && label.control === el;
}
