// A recursive mutex that is handed over in the order it was asked for.
//
// A plain mutex wakes a waiting thread when its owner lets go, but the owner
// takes it again at once if it asks before that thread has run: a thread
// that writes batch after batch can keep another thread's single write out
// for as long as the scheduler takes to run it, which on a loaded machine is
// many batches. Here each thread that has to wait takes a ticket, and the
// mutex goes to the oldest ticket when its owner lets go; a thread that asks
// again queues behind those already waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tvplatform {

class FairRecursiveMutex {
public:
  FairRecursiveMutex() = default;
  FairRecursiveMutex(const FairRecursiveMutex &) = delete;
  FairRecursiveMutex &operator=(const FairRecursiveMutex &) = delete;

  void lock();
  // Succeeds for the owner, and for another thread when the mutex is free
  // and nobody is waiting for it.
  bool try_lock();
  void unlock();

  // The threads waiting for the mutex now.
  int Waiting() const;

private:
  mutable std::mutex m_;
  std::condition_variable handedOver_;
  std::thread::id owner_;
  int depth_ = 0;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0; // the ticket that holds the mutex, or takes it next
};

} // namespace tvplatform
