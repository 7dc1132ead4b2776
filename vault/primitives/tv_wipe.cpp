#include "vault/primitives/tv_wipe.h"

#include <atomic>
#include <string.h>

void WipeSecret(void *data, size_t length) noexcept {
  if (data == nullptr || length == 0) return;
  // explicit_bzero's stores are never elided, even right before the memory
  // is freed; the fence orders them before whatever frees it.
  explicit_bzero(data, length);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
