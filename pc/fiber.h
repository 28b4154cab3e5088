// Stackful coroutines for the substitute PC.  Every DOS program, and every
// background task of a resident program, runs on a Fiber of its own; a
// switch is a plain context switch on the host thread, never a thread.
//
// resume() runs the fiber until it calls Fiber::yield() or its body returns.
// An exception that escapes the body is caught at the fiber's entry and
// rethrown by resume() in the resumer: exceptions never cross the switch.
// Destroying an unfinished fiber unwinds its stack (a FiberUnwind exception
// travels up from its last yield); code with `catch (...)` must rethrow
// FiberUnwind first.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#if !defined(KX_FIBER_UCONTEXT)
#include <boost/context/fiber.hpp>
#endif

namespace pc {

#if defined(KX_FIBER_UCONTEXT)
struct FiberUnwind {};
#else
using FiberUnwind = boost::context::detail::forced_unwind;
#endif

class Fiber {
 public:
  using Body = std::function<void()>;
#if defined(KX_FIBER_UCONTEXT)
  static constexpr size_t kDefaultStack = 1024 * 1024;  // sanitizers need room
#else
  static constexpr size_t kDefaultStack = 256 * 1024;
#endif

  explicit Fiber(Body body, size_t stack_size = kDefaultStack, std::string name = {});
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Switches into the fiber; returns when it yields or finishes.  Rethrows
  // whatever escaped its body.  Resuming a finished fiber does nothing;
  // resuming a fiber that is already running (on the chain of resumers) is
  // a logic error and throws.
  void resume();
  // Switches from the current fiber back to whoever resumed it.
  static void yield();
  // Suspends the whole chain of resumers: the current fiber, the fiber that
  // resumed it, and so on up to the host's own stack, whose resume() call
  // returns.  When the host resumes the bottom fiber of the chain again,
  // every fiber on the way switches back down and this call returns.  This
  // is how code running nested inside a program (a background task resumed
  // from an interrupt hook) gives the driver control while it waits.
  static void yield_to_root();
  // The fiber (or nullptr: the host's stack) that resumed this one; only
  // meaningful while it is running.
  Fiber* resumer() const;
  // The fiber running now, or nullptr on the host's own stack.
  static Fiber* current();

  bool started() const;
  bool finished() const;
  bool running() const;  // resumed and not yet yielded back
  const std::string& name() const;

 struct Impl;  // backend state; opaque outside fiber.cpp

 private:
  void switch_in();
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
