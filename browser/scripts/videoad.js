(function() {
if (window._fbYTAdBlock) return;
window._fbYTAdBlock = true;
try {
  var st = document.createElement('style');
  st.textContent = '.ytp-ad-overlay-container,.ytp-ad-text-overlay,.ytd-companion-slot-renderer,' +
      '.ytd-action-companion-ad-renderer,.ytd-display-ad-renderer,.ytd-promoted-sparkles-web-renderer,' +
      '.ytd-promoted-video-renderer,.ytd-player-legacy-desktop-watch-ads-renderer,.ytd-banner-promo-renderer,' +
      '.ytd-statement-banner-renderer,.ytd-in-feed-ad-layout-renderer,.ytd-ad-slot-renderer,' +
      '.ytp-ad-skip-button-modern,.ytp-ad-survey-container,.ytd-mealbar-promo-renderer' +
      '{display:none!important}';
  (document.head || document.documentElement).appendChild(st);
} catch (e) {
}
function adShowing(p) {
  return p.classList.contains('ad-showing') || p.classList.contains('ad-interrupting');
}
function skipAd() {
  try {
    var p = document.querySelector('.html5-video-player');
    if (!p || !adShowing(p)) return;
    var v = document.querySelector('video');
    if (v && isFinite(v.duration)) {
      v.currentTime = v.duration;
      v.playbackRate = 16;
    }
    var b = document.querySelector(
        '.ytp-ad-skip-button, .ytp-ad-skip-button-modern, .ytp-skip-ad-button, ' +
        'button.ytp-ad-skip-button-container, .ytp-ad-skip-button-slot button');
    if (b) b.click();
    var c = document.querySelector('.ytp-ad-overlay-close-button');
    if (c) c.click();
  } catch (e) {
  }
}
function watch(p) {
  new MutationObserver(function() {
    if (adShowing(p)) skipAd();
  }).observe(p, {attributes: true, attributeFilter: ['class']});
}
setInterval(skipAd, 500);
var player = document.querySelector('.html5-video-player');
if (player) {
  watch(player);
} else if (document.body) {
  var wait = new MutationObserver(function() {
    var p = document.querySelector('.html5-video-player');
    if (!p) return;
    wait.disconnect();
    watch(p);
    skipAd();
  });
  wait.observe(document.body, {childList: true, subtree: true});
}
})();
