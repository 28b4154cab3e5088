#include "pc/fiber.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using pc::Fiber;

TEST(Fiber, ResumeAndYieldInterleave) {
  std::vector<int> log;
  Fiber f([&] {
    log.push_back(1);
    Fiber::yield();
    log.push_back(3);
  });
  EXPECT_FALSE(f.started());
  f.resume();
  log.push_back(2);
  EXPECT_FALSE(f.finished());
  f.resume();
  EXPECT_TRUE(f.finished());
  f.resume();  // finished: nothing happens
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(Fiber, CurrentTracksNesting) {
  Fiber* seen_outer = nullptr;
  Fiber* seen_inner = nullptr;
  Fiber* after_inner = nullptr;
  Fiber* outer_ptr = nullptr;
  Fiber outer([&] {
    seen_outer = Fiber::current();
    Fiber inner([&] {
      seen_inner = Fiber::current();
      Fiber::yield();
    });
    inner.resume();
    after_inner = Fiber::current();
    inner.resume();
  });
  outer_ptr = &outer;
  EXPECT_EQ(Fiber::current(), nullptr);
  outer.resume();
  EXPECT_EQ(seen_outer, outer_ptr);
  EXPECT_NE(seen_inner, nullptr);
  EXPECT_NE(seen_inner, outer_ptr);
  EXPECT_EQ(after_inner, outer_ptr);
  EXPECT_TRUE(outer.finished());
  EXPECT_EQ(Fiber::current(), nullptr);
}

TEST(Fiber, ExceptionIsRethrownByResumer) {
  Fiber f([] {
    Fiber::yield();
    throw std::runtime_error("from inside");
  });
  f.resume();
  try {
    f.resume();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "from inside");
  }
  EXPECT_TRUE(f.finished());
}

TEST(Fiber, DestroyingSuspendedFiberUnwindsItsStack) {
  bool destroyed = false;
  struct Sentinel {
    bool& flag;
    ~Sentinel() { flag = true; }
  };
  {
    Fiber f([&] {
      Sentinel s{destroyed};
      for (;;) Fiber::yield();
    });
    f.resume();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

// A program fiber destroyed while a fiber it resumed has suspended the
// whole chain: both stacks unwind, the inner one included.
TEST(Fiber, DestroyingAChainSuspendedToTheRootUnwindsEveryStack) {
  bool inner_destroyed = false, outer_destroyed = false;
  struct Sentinel {
    bool& flag;
    ~Sentinel() { flag = true; }
  };
  {
    Fiber outer([&] {
      Sentinel so{outer_destroyed};
      Fiber inner([&] {
        Sentinel si{inner_destroyed};
        for (;;) Fiber::yield_to_root();
      });
      inner.resume();
    });
    outer.resume();  // back on the host: both are suspended
    EXPECT_FALSE(inner_destroyed);
  }
  EXPECT_TRUE(inner_destroyed);
  EXPECT_TRUE(outer_destroyed);

  // The inner fiber owned outside the chain and destroyed first (a resident
  // program's task, resumed from a hook on another program's stack): its
  // stack unwinds, and the outer one afterwards touches nothing of it.
  inner_destroyed = outer_destroyed = false;
  auto inner = std::make_unique<Fiber>([&] {
    Sentinel si{inner_destroyed};
    for (;;) Fiber::yield_to_root();
  });
  {
    Fiber outer([&] {
      Sentinel so{outer_destroyed};
      inner->resume();
    });
    outer.resume();
    inner.reset();
    EXPECT_TRUE(inner_destroyed);
    EXPECT_FALSE(outer_destroyed);
  }
  EXPECT_TRUE(outer_destroyed);
}

TEST(Fiber, ResumingARunningFiberIsRefused) {
  Fiber* self = nullptr;
  bool refused = false;
  Fiber f([&] {
    try {
      self->resume();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  self = &f;
  f.resume();
  EXPECT_TRUE(refused);
}

TEST(Fiber, YieldOutsideAFiberThrows) { EXPECT_THROW(Fiber::yield(), std::logic_error); }

TEST(Fiber, DeepRecursionFitsTheDefaultStack) {
  std::function<int(int)> rec = [&](int n) -> int {
    volatile char pad[256];
    pad[0] = char(n);
    return n == 0 ? pad[0] : 1 + rec(n - 1);
  };
  int result = -1;
  Fiber f([&] { result = rec(200); });
  f.resume();
  EXPECT_EQ(result, 200);
}

TEST(Fiber, YieldToRootSuspendsTheWholeChainAndComesBackDown) {
  std::vector<std::string> log;
  Fiber* inner_ptr = nullptr;
  Fiber outer([&] {
    Fiber inner([&] {
      log.push_back("inner waits");
      Fiber::yield_to_root();
      log.push_back("inner again");
      Fiber::yield();  // an ordinary yield still goes to its resumer
      log.push_back("inner done");
    });
    inner_ptr = &inner;
    inner.resume();
    log.push_back("outer sees inner yield");
    inner.resume();
    log.push_back("outer done");
  });
  outer.resume();  // returns at the inner fiber's yield_to_root
  log.push_back("host");
  EXPECT_EQ(Fiber::current(), nullptr);
  EXPECT_TRUE(inner_ptr->running());  // still inside outer's resume() call
  outer.resume();
  EXPECT_TRUE(outer.finished());
  EXPECT_EQ(log, (std::vector<std::string>{"inner waits", "host", "inner again", "outer sees inner yield",
                                           "inner done", "outer done"}));
}
