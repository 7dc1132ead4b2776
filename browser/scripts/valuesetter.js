var setter = null;
try {
  var d = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  if (d && d.set) setter = d.set;
} catch (e) {
}
function setVal(el, v) {
  if (!el) return;
  if (setter) {
    try {
      setter.call(el, v);
    } catch (e) {
      el.value = v;
    }
  } else {
    el.value = v;
  }
}
function fire(el) {
  el.dispatchEvent(new Event('input', {bubbles: true}));
  el.dispatchEvent(new Event('change', {bubbles: true}));
}
