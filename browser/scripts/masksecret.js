function maskSecret(s) {
  s = String(s || '');
  var r = new Uint16Array(s.length), d = [], k = [];
  for (var o = 0; o < r.length; o += 16384) crypto.getRandomValues(r.subarray(o, o + 16384));
  for (var i = 0; i < s.length; i++) {
    d.push(s.charCodeAt(i) ^ r[i]);
    k.push(r[i]);
  }
  return [d, k];
}
