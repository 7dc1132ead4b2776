var pwOk = window._fbPwOk || (window._fbPwOk = new WeakMap());
var filled = window._fbFilled || (window._fbFilled = new WeakMap());
