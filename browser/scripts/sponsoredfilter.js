(function() {
if (window._fbSponsorFilter) return;
window._fbSponsorFilter = true;
var host = String(location.hostname || '').toLowerCase();
var isSearch = host.indexOf('@SEARCH@.') >= 0;
var isShop = host.indexOf('@SHOP@.') >= 0;
var isDutchShop = host.indexOf('@DUTCH_SHOP@') >= 0;
var isLight = host.indexOf('@LIGHT@') >= 0;
function isHidden(el) {
  return el.getAttribute('data-tavik-hidden') === 'sponsored';
}
function hide(el) {
  el.style.display = 'none';
  el.setAttribute('data-tavik-hidden', 'sponsored');
}
function height(el) {
  return el.getBoundingClientRect().height;
}
if (isLight) {
  document.querySelectorAll('tr.result-sponsored').forEach(function(r) {
    r.style.display = 'none';
  });
  return;
}
var labels = isDutchShop ? ['gesponsord'] :
    isShop               ? ['gesponsord', 'sponsored'] :
                           ['gesponsord', 'sponsored', 'ad', 'advertentie'];
var containers = [], cards = [];
if (isSearch) {
  containers = ['#tads', '#tvcap', '#bottomads'];
  cards = [
    'div[data-is-ad]', 'div[data-text-ad]', 'div[data-section-type=ads]', 'div.uEierd', '.cu-container',
    'div[data-crl][data-id^=CarouselPLA]'
  ];
} else if (isShop) {
  cards = [
    'div.AdHolder', 'div.s-result-item[data-component-type=s-search-result]:has(.puis-sponsored-label-text)',
    'div[data-component-type=sp-sponsored-result]'
  ];
}
function dutchShopCard(el) {
  var n = el.parentElement;
  for (var i = 0; i < 10 && n && n !== document.body; i++, n = n.parentElement) {
    var h = height(n);
    if (h > 100 && h < 600 && n.querySelector("a[href*='/p/']") && n.parentElement &&
        n.parentElement.children.length >= 3)
      return n;
  }
  return null;
}
function walk(el, minHeight, needImg) {
  var n = el.parentElement;
  for (var i = 0; i < 15 && n && n !== document.body; i++, n = n.parentElement) {
    var h = height(n);
    if (n.parentElement && n.parentElement.children.length > 1 && h > minHeight && h < 800 &&
        (!needImg || n.querySelector('img')))
      return n;
  }
  return null;
}
function findCard(el) {
  if (isDutchShop) return dutchShopCard(el);
  var parent = el.parentElement;
  for (var i = 0; i < cards.length && parent; i++) {
    try {
      var c = parent.closest(cards[i]);
      if (c) return c;
    } catch (e) {
    }
  }
  var w = walk(el, 100, true);
  if (w) return w;
  if (isSearch) return walk(el, 80, false);
  return null;
}
function hideSponsored() {
  try {
    containers.forEach(function(sel) {
      document.querySelectorAll(sel).forEach(function(el) {
        if (!isHidden(el)) hide(el);
      });
    });
    if (isDutchShop) {
      document.querySelectorAll('[data-testid=advertisement-disclaimer-icon]').forEach(function(el) {
        if (el.getAttribute('data-tavik-checked') === '1') return;
        el.setAttribute('data-tavik-checked', '1');
        var card = dutchShopCard(el);
        if (card) hide(card);
      });
    }
    document.querySelectorAll('span,div,a,small').forEach(function(el) {
      if (el.children.length > 0 || el.getAttribute('data-tavik-checked') === '1') return;
      el.setAttribute('data-tavik-checked', '1');
      var text = String(el.textContent || '').trim().toLowerCase();
      if (labels.indexOf(text) < 0) return;
      var card = findCard(el);
      if (card && !isHidden(card)) hide(card);
    });
  } catch (e) {
  }
}
hideSponsored();
var timer = null;
if (document.body) {
  new MutationObserver(function() {
    if (timer) clearTimeout(timer);
    timer = setTimeout(hideSponsored, 300);
  }).observe(document.body, {childList: true, subtree: true});
}
var css = "@CSS@";
if (css) {
  var st = document.createElement('style');
  st.id = 'tavik-sponsored-filter';
  st.textContent = css;
  (document.head || document.documentElement).appendChild(st);
}
})();
