(function() {
// The page's own world: wrap the functions by which a page sends a login or
// moves without loading, and wake the isolated half before (fetch, POST) or
// after (history) each call. No data crosses: the isolated half reads the
// document and the address itself.
function relay(n) {
  try {
    document.dispatchEvent(new Event(n));
  } catch (e) {
  }
}
var savedFetch = window.fetch;
if (typeof savedFetch === 'function') {
  window.fetch = function() {
    relay('@RELAY_CREDS@');
    return savedFetch.apply(this, arguments);
  };
}
var proto = window.XMLHttpRequest && XMLHttpRequest.prototype;
if (proto) {
  var savedOpen = proto.open, savedSend = proto.send, methods = new WeakMap();
  proto.open = function(method) {
    methods.set(this, String(method));
    return savedOpen.apply(this, arguments);
  };
  proto.send = function() {
    if (String(methods.get(this) || '').toUpperCase() === 'POST') relay('@RELAY_CREDS@');
    return savedSend.apply(this, arguments);
  };
}
var savedPush = history.pushState, savedReplace = history.replaceState;
history.pushState = function() {
  var r = savedPush.apply(this, arguments);
  relay('@RELAY_NAV@');
  return r;
};
history.replaceState = function() {
  var r = savedReplace.apply(this, arguments);
  relay('@RELAY_NAV@');
  return r;
};
})();
