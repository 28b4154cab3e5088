#include "pc/fiber.h"

#include <stdexcept>
#include <utility>

#if defined(KX_FIBER_UCONTEXT)
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KX_ASAN 1
#endif
#if defined(KX_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#else
#include <boost/context/protected_fixedsize_stack.hpp>
#endif

namespace pc {

namespace {
thread_local Fiber* g_current = nullptr;
// Set by yield_to_root while the request travels up the chain of resumers.
thread_local bool g_to_root = false;
}

#if !defined(KX_FIBER_UCONTEXT)
// ---------------------------------------------------------------------------
// Boost.Context fcontext backend: about ten nanoseconds a switch.
namespace ctx = boost::context;

struct Fiber::Impl {
  Body body;
  std::string name;
  ctx::fiber self;    // the suspended fiber (valid while not running)
  ctx::fiber caller;  // inside the fiber: the resumer's continuation
  std::exception_ptr error;
  Fiber* prev = nullptr;
  bool started = false;
  bool done = false;
  bool running = false;
  bool chain_suspended = false;  // running, but its resumer passed a chain suspension up
};

Fiber::Fiber(Body body, size_t stack_size, std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->body = std::move(body);
  impl_->name = std::move(name);
  Impl* impl = impl_.get();
  impl_->self = ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(stack_size),
                           [impl](ctx::fiber&& from) {
                             impl->caller = std::move(from);
                             try {
                               impl->body();
                             } catch (const ctx::detail::forced_unwind&) {
                               throw;
                             } catch (...) {
                               impl->error = std::current_exception();
                             }
                             impl->done = true;
                             return std::move(impl->caller);
                           });
}

Fiber::~Fiber() {
  if (impl_->started && !impl_->done && impl_->self) {
    // Unwind the suspended stack with this fiber marked current, so code
    // that runs in destructors there sees the fiber it belongs to.
    Fiber* saved = g_current;
    g_current = this;
    impl_->self = ctx::fiber();
    g_current = saved;
  }
}

void Fiber::switch_in() {
  impl_->started = true;
  impl_->running = true;
  impl_->prev = g_current;
  g_current = this;
  impl_->self = std::move(impl_->self).resume();
  g_current = impl_->prev;
  impl_->running = false;
  if (impl_->error) {
    auto e = std::exchange(impl_->error, nullptr);
    std::rethrow_exception(e);
  }
}

void Fiber::yield() {
  Fiber* f = g_current;
  if (!f) throw std::logic_error("yield outside a fiber");
  f->impl_->caller = std::move(f->impl_->caller).resume();
}

#else
// ---------------------------------------------------------------------------
// ucontext backend for the sanitizer build: every switch is announced to
// ASan so it knows which stack is live.
struct Fiber::Impl {
  Body body;
  std::string name;
  ucontext_t ctx{};
  ucontext_t caller_ctx{};
  void* map = nullptr;
  size_t map_size = 0;
  void* stack = nullptr;
  size_t stack_size = 0;
  const void* caller_bottom = nullptr;
  size_t caller_size = 0;
  std::exception_ptr error;
  Fiber* prev = nullptr;
  Fiber* owner = nullptr;
  bool started = false;
  bool done = false;
  bool running = false;
  bool chain_suspended = false;  // running, but its resumer passed a chain suspension up
  bool unwinding = false;
};

namespace {
void start_switch(void** fake, const void* bottom, size_t size) {
#if defined(KX_ASAN)
  __sanitizer_start_switch_fiber(fake, bottom, size);
#else
  (void)fake, (void)bottom, (void)size;
#endif
}
void finish_switch(void* fake, const void** bottom, size_t* size) {
#if defined(KX_ASAN)
  __sanitizer_finish_switch_fiber(fake, bottom, size);
#else
  (void)fake, (void)bottom, (void)size;
#endif
}

// Saves the running context in `from` and continues in `to`; returns when a
// switch comes back to `from`.  Not swapcontext: the sanitizer runtime
// intercepts that and prints a warning about it on standard error in every
// program that switches, which ends up in the output programs and tests
// read.  The switches are announced to it with start/finish_switch_fiber.
void switch_context(ucontext_t* from, const ucontext_t* to) {
  volatile bool back = false;
  getcontext(from);
  if (back) return;
  back = true;
  setcontext(to);
}

void fiber_entry(unsigned hi, unsigned lo) {
  auto* impl = reinterpret_cast<Fiber::Impl*>((uintptr_t(hi) << 32) | uintptr_t(lo));
  finish_switch(nullptr, &impl->caller_bottom, &impl->caller_size);
  try {
    if (!impl->unwinding) impl->body();
  } catch (const FiberUnwind&) {
  } catch (...) {
    impl->error = std::current_exception();
  }
  impl->done = true;
  start_switch(nullptr, impl->caller_bottom, impl->caller_size);
  setcontext(&impl->caller_ctx);
}
}  // namespace

Fiber::Fiber(Body body, size_t stack_size, std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->body = std::move(body);
  impl_->name = std::move(name);
  impl_->owner = this;
  long page = sysconf(_SC_PAGESIZE);
  size_t size = (stack_size + page - 1) / page * page;
  impl_->map_size = size + page;
  impl_->map = mmap(nullptr, impl_->map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (impl_->map == MAP_FAILED) throw std::runtime_error("fiber stack allocation failed");
  mprotect(impl_->map, page, PROT_NONE);  // guard page below the stack
  impl_->stack = static_cast<char*>(impl_->map) + page;
  impl_->stack_size = size;
  getcontext(&impl_->ctx);
  impl_->ctx.uc_stack.ss_sp = impl_->stack;
  impl_->ctx.uc_stack.ss_size = impl_->stack_size;
  impl_->ctx.uc_link = nullptr;
  auto p = reinterpret_cast<uintptr_t>(impl_.get());
  makecontext(&impl_->ctx, reinterpret_cast<void (*)()>(fiber_entry), 2, unsigned(p >> 32), unsigned(p));
}

Fiber::~Fiber() {
  // A fiber whose resumer is suspended in a chain is not executing: its
  // stack is unwound like any suspended fiber's.
  if (impl_->started && !impl_->done && (!impl_->running || impl_->chain_suspended)) {
    impl_->unwinding = true;
    impl_->running = impl_->chain_suspended = false;
    try {
      resume();
    } catch (...) {
    }
  }
  munmap(impl_->map, impl_->map_size);
}

void Fiber::switch_in() {
  impl_->started = true;
  impl_->running = true;
  impl_->prev = g_current;
  g_current = this;
  void* fake = nullptr;
  start_switch(&fake, impl_->stack, impl_->stack_size);
  switch_context(&impl_->caller_ctx, &impl_->ctx);
  finish_switch(fake, nullptr, nullptr);
  g_current = impl_->prev;
  impl_->running = false;
  if (impl_->error) {
    auto e = std::exchange(impl_->error, nullptr);
    std::rethrow_exception(e);
  }
}

void Fiber::yield() {
  Fiber* f = g_current;
  if (!f) throw std::logic_error("yield outside a fiber");
  Impl* impl = f->impl_.get();
  void* fake = nullptr;
  start_switch(&fake, impl->caller_bottom, impl->caller_size);
  switch_context(&impl->ctx, &impl->caller_ctx);
  finish_switch(fake, &impl->caller_bottom, &impl->caller_size);
  if (impl->unwinding) throw FiberUnwind{};
}
#endif

void Fiber::resume() {
  if (impl_->done) return;
  if (impl_->running) throw std::logic_error("fiber resumed while running: " + impl_->name);
  switch_in();
  // A fiber further down asked to suspend the whole chain.  Pass the request
  // up (this fiber stays marked running: it is still inside this call), and
  // when the host resumes us again, go back down into the fiber we resumed.
  while (g_to_root) {
    if (!g_current) {
      g_to_root = false;  // arrived on the host's stack
      break;
    }
    impl_->running = true;
    impl_->chain_suspended = true;
    // Thrown through when the resumer is unwound; this fiber may be gone
    // by then, so nothing of it is touched on the way out.
    Fiber::yield();
    impl_->chain_suspended = false;
    impl_->running = false;
    switch_in();
  }
}

void Fiber::yield_to_root() {
  if (!g_current) throw std::logic_error("yield_to_root outside a fiber");
  g_to_root = true;
  Fiber::yield();
}

Fiber* Fiber::resumer() const { return impl_->prev; }

Fiber* Fiber::current() { return g_current; }
bool Fiber::started() const { return impl_->started; }
bool Fiber::finished() const { return impl_->done; }
bool Fiber::running() const { return impl_->running; }
const std::string& Fiber::name() const { return impl_->name; }

}  // namespace pc
