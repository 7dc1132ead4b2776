// What counts as the user's typing in a password field: pure functions of
// the user's last step (its keydown, paste, drop or composition event), the
// input event that followed it and the field's value before and after.

// Whether the input event e is of the kind, and with the text, that the
// step k makes.
function typedBy(k, e) {
  var ty = String(e.inputType || ''), d = e.data;
  if (k.type === 'paste') return ty === 'insertFromPaste';
  if (k.type === 'drop') return ty === 'insertFromDrop';
  if (k.type !== 'keydown')
    return ty === 'insertCompositionText' || (ty === 'insertText' && k.type === 'compositionend');
  var key = String(k.key || ''), ctrl = k.ctrlKey || k.metaKey;
  if (key === 'Process' || key === 'Dead') return ty === 'insertCompositionText';
  if (key === 'Backspace') return /^delete(Content|Word|SoftLine|HardLine)Backward$/.test(ty);
  if (key === 'Delete') return /^delete(Content|Word|SoftLine|HardLine)Forward$/.test(ty);
  if (ctrl && !k.altKey) {
    var c = key.toLowerCase();
    if (c === 'v') return ty === 'insertFromPaste';
    if (c === 'x') return ty === 'deleteByCut';
    if (c === 'z') return ty === 'historyUndo' || ty === 'historyRedo';
    if (c === 'y') return ty === 'historyRedo';
    return false;
  }
  // A key the engine could not name types the one character it carries.
  if (key === 'Unidentified') return ty === 'insertText' && Array.from(String(d || '')).length === 1;
  return Array.from(key).length === 1 && ty === 'insertText' && d === key;
}
// Whether n is p with one run of it replaced by d: what a typed text or a
// deletion makes of the value it was typed into. A value the page wrote
// itself is no base for the user's next key.
function editOf(p, n, d) {
  var a = n.length - d.length;
  if (n.length > 4096 || a < 0 || a > p.length) return false;
  for (var i = 0; i <= a && n.substring(0, i) === p.substring(0, i); i++)
    if (n.substr(i, d.length) === d && n.substring(i + d.length) === p.substring(p.length - (a - i)))
      return true;
  return false;
}

// Whether the field's change from was (the value we last counted) to now,
// reported by the input event e right after the user's step k, is the user's
// typing.
function typedStep(k, e, was, now) {
  if (!typedBy(k, e)) return false;
  var ty = String(e.inputType || '');
  if (ty === 'insertText' && !editOf(was, now, String(e.data || ''))) return false;
  if (/^delete/.test(ty) && !editOf(was, now, '')) return false;
  return true;
}
