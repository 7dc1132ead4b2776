#include "desktop/tv_firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

class TFirstPaint : public QObject {
public:
  TFirstPaint(QWidget *w, std::function<void()> f) : QObject(w), FThen(std::move(f)) {
    w->installEventFilter(this);
    QTimer::singleShot(w->isVisible() ? 1000 : 0, this, [this] { Fire(); });
  }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { Fire(); });
    return false;
  }

private:
  void Fire() {
    if (!FThen) return;
    parent()->removeEventFilter(this);
    const std::function<void()> f = std::exchange(FThen, nullptr);
    f();
  }
  std::function<void()> FThen;
};

} // namespace

void RunAfterFirstPaint(QWidget *window, std::function<void()> then) {
  new TFirstPaint(window, std::move(then)); // owned by the window
}
