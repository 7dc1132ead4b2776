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

// The text the step k put in with the input event e: the engine's own
// account of it, or for a paste or a drop the text it carried (a field of
// one line drops its line breaks); null when neither is known.
function insertedBy(k, e) {
  if (typeof e.data === 'string') return e.data;
  if ((k.type === 'paste' || k.type === 'drop') && typeof k.text === 'string')
    return k.text.replace(/[\r\n]/g, '');
  return null;
}
// Whether the field's change from was (the value we last counted) to now,
// reported by the input event e right after the user's step k, is the user's
// typing. Every step, a key, a paste, a drop or a composition step, changes
// one stretch of the value into its own text; a value the page wrote
// itself, before or during the user's step, is no base for it. An undo or
// redo brings back a value held, one that the user's own steps made.
function typedStep(k, e, was, now, held) {
  if (!typedBy(k, e)) return false;
  var ty = String(e.inputType || '');
  if (/^delete/.test(ty)) return editOf(was, now, '');
  if (/^history/.test(ty)) return !!held && held.indexOf(now) >= 0;
  var d = insertedBy(k, e);
  return d !== null && editOf(was, now, d);
}
