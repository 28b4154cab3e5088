// State of the event engine, the typing queue and the scheduler that the
// resident timer and keyboard routines share with the interpreter.  Kept
// apart from runtime.h so that the interrupt side's tables can grow without
// touching the core's header.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/constants.h"

namespace kx::runtime {

inline constexpr int kTypingQueueSize = 85;
inline constexpr int kTypingChunk = 82;
inline constexpr int kKeyListMax = 254;
inline constexpr std::int16_t kModeKeyed = -1, kModeTrapped = -2, kModeHit = -3;
inline constexpr std::int16_t kWakeTime = 0, kWakeInterval = -1, kWakeDrained = -2;

// Fast clock: the timer runs eight times faster while keys are fed.
inline constexpr std::uint32_t kFastDivisor = 8192;
inline constexpr int kFastFactor = 8;

// Runtime hot keys as shift states (right Shift 1, left Shift 2, Ctrl 4, Alt 8).
inline constexpr std::uint16_t kFileMenuKeys = 0x09;  // Alt + right Shift
inline constexpr std::uint16_t kContinueKeys = 0x0A;  // Alt + left Shift

// Condition-record states.
namespace cstate {
inline constexpr std::uint16_t armed = 0, fired = 1, waiting = 2, satisfied = 3;
}

struct TimerEntry {
  std::int32_t counter = 0;  // 0 free; counts event checks
  std::int32_t period = 0;
  std::uint16_t action = 0;
  std::uint16_t id = 0;
  std::uint32_t due = 0;     // the event check at which its action came due, 0 none
};

struct KeyEvent {
  std::int16_t trigger = 0;  // entry index + 1
  std::uint16_t key = 0;     // key word
  std::uint8_t scan = 0;     // raw make code of a HIT entry, 0 otherwise
};

struct Events {
  // ---- event engine -------------------------------------------------------
  std::array<TimerEntry, kTimers> timers{};
  // Numbers the event checks, so that the action that came due first
  // starts first when several wait.
  std::uint32_t checks = 0;
  bool when_use_active = false;
  std::uint16_t when_use_id = 0, when_use_action = 0;
  // key events: written by the keyboard interrupt, read by the scheduler
  std::array<KeyEvent, kKeyEventQueue> key_events{};
  int kev_read = 0, kev_write = 0;

  // ---- typing queue ---------------------------------------------------------
  std::array<std::uint16_t, kTypingQueueSize> typing{};
  int tq_read = 0, tq_count = 0;
  int pace = 0, pace_countdown = 0;
  bool wait_bios_empty = false;   // the queue has gone; typing ends when the BIOS buffer has
  bool drained = false;           // signalled, not yet delivered to a waiting instruction
  bool auto_release = true;       // raw make codes get their release on the next feed
  std::uint8_t release_pending = 0;

  // ---- key exception lists (PERMIT / PREVENT) --------------------------------
  enum class ListMode : std::uint8_t { None, Prevent, Permit } list_mode = ListMode::None;
  int chars_len = 0, scans_len = 0;

  // ---- scheduler ------------------------------------------------------------
  bool fast_clock = false;        // PIT reprogrammed (or the interrupt base asked) for typing
  bool fast_by_rate = false;      // ... through the interrupt base's tick period
  int divider = 1, divider_count = 1;
  std::int16_t pending_wake = 0;  // a wake that found the task already woken this tick
  bool pending_wake_set = false;
  std::uint16_t continue_tracker = kContinueKeys;
  bool menu_armed = false;
  int flip_count = 0;
  int flip_line = 0, flip_dir = 1;  // the first step already moves
  bool not_ready = false;         // a run request is installing an image
  bool dialogue_keys = false;     // ACCEPT / menu selection reads the user's keys
};

}  // namespace kx::runtime
