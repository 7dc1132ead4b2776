#include "platform/fair_mutex.h"

namespace tvplatform {

void FairRecursiveMutex::lock() {
  std::unique_lock<std::mutex> g(m_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return;
  }
  const uint64_t ticket = nextTicket_++;
  handedOver_.wait(g, [&] { return depth_ == 0 && serving_ == ticket; });
  owner_ = me;
  depth_ = 1;
}

bool FairRecursiveMutex::try_lock() {
  std::lock_guard<std::mutex> g(m_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (depth_ > 0 || nextTicket_ != serving_) return false;
  ++nextTicket_;
  owner_ = me;
  depth_ = 1;
  return true;
}

void FairRecursiveMutex::unlock() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
    if (serving_ == nextTicket_) return; // nobody waits
  }
  handedOver_.notify_all();
}

int FairRecursiveMutex::Waiting() const {
  std::lock_guard<std::mutex> g(m_);
  return int(nextTicket_ - serving_) - (depth_ > 0 ? 1 : 0);
}

} // namespace tvplatform
