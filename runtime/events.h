// The event engine: the tables of WHENEVER, EVERY, WHEN_USE and the waits
// (key triggers, condition records, timers), the queue of key events that
// the keyboard interrupt fills and the scheduler empties, the PERMIT/PREVENT
// key lists, and the event check that picks the one action to start.
//
// It knows the data block only as bytes (the texts its entries point at) and
// the screen only as video memory; what only the interpreter can answer (does
// a registered comparison hold, is the WHEN_USE flag up) it asks through
// EventProbe.  Starting an action (the return stack) stays the interpreter's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/memory.h"
#include "runtime/constants.h"
#include "runtime/window.h"

namespace kx::runtime {

inline constexpr int kKeyListMax = 254;
inline constexpr std::int16_t kModeKeyed = -1, kModeTrapped = -2, kModeHit = -3;
inline constexpr std::int16_t kWakeTime = 0, kWakeInterval = -1, kWakeDrained = -2;

// Runtime hot keys as shift states (right Shift 1, left Shift 2, Ctrl 4, Alt 8).
inline constexpr std::uint16_t kFileMenuKeys = 0x09;  // Alt + right Shift
inline constexpr std::uint16_t kContinueKeys = 0x0A;  // Alt + left Shift

// Condition-record states.
namespace cstate {
inline constexpr std::uint16_t armed = 0, fired = 1, waiting = 2, satisfied = 3;
}

// Entries of the event tables that hold string pointers.  The string heap
// keeps their pointers valid when it moves values (heap_moved).
struct KeyTrigger {
  std::uint16_t str = 0;  // 0 free, 0xFFFF end of table
  std::uint16_t pos = 0;  // match position (a pointer into str), 0 = at the start
  std::int16_t mode = 0;
  std::uint16_t action = 0;
  std::uint16_t id = 0;
  std::uint16_t shift_mask = 0;
  std::uint8_t key = 0;
};
struct ConditionRecord {
  std::int16_t window = 0;  // -1 ends the table, 0 free
  std::uint16_t str = 0;    // 0: a comparison instead of screen text
  std::uint16_t action = 0;
  std::uint16_t id = 0;
  std::uint16_t state = 0;
  std::uint32_t due = 0;  // the event check at which its action came due, 0 none
};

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

// What the event check asks the interpreter.
class EventProbe {
 public:
  virtual ~EventProbe() = default;
  // The COMPARE registered by the WHENEVER at `id` holds now.
  virtual bool comparison_holds(std::uint16_t id) = 0;
  // The segment whose text page the screen conditions search.
  virtual std::uint16_t search_segment() = 0;
  // The window table whose records the screen conditions search.
  virtual const std::array<WindowRecord, kWindows>& search_windows() = 0;
  // The flag byte in front of the WHEN_USE handler is set.
  virtual bool use_flag_up() = 0;
};

class EventEngine {
 public:
  // data: the host view of the runtime's data block (the texts that entries
  // point at); mem: the machine's memory (the screen and its write count).
  EventEngine(const pc::Memory& mem, const std::uint8_t* data) : mem_(mem), data_(data) {}

  // ---- registrations -----------------------------------------------------------
  // Entry 0 of the trigger and condition tables belongs to the WAIT that is
  // running; the registrations of WHENEVER use the others.
  void set_wait_trigger(std::uint16_t str, std::int16_t mode) { register_key(0, str, mode, 0, 0); }
  void set_wait_record(const ConditionRecord& r) {
    note_string(r.str);
    conds_[0] = r;
  }
  const ConditionRecord& wait_record() const { return conds_[0]; }
  void clear_wait();  // forgets entry 0 of both tables
  // First free entries from 1 on; a full table drops the registration.
  void add_trigger(std::uint16_t str, std::int16_t mode, std::uint16_t action, std::uint16_t id);
  void add_condition(const ConditionRecord& r);
  void add_timer(std::int32_t period, std::uint16_t action, std::uint16_t id);
  // Gives the entries that the WHENEVER at `id` registered without an action
  // (entry 0 excluded) their action.
  void set_action(std::uint16_t id, std::uint16_t action);
  void when_use(std::uint16_t id, std::uint16_t action);
  void cancel(std::uint16_t id);
  void cancel_all();
  // Whoever holds these (tests, the debugger) may store a heap pointer in them.
  KeyTrigger& trigger(int i) {
    heap_refs_ = true;
    return keys_[std::size_t(i)];
  }
  ConditionRecord& record(int i) {
    heap_refs_ = true;
    return conds_[std::size_t(i)];
  }
  bool trigger_live(int i) const { return keys_[std::size_t(i)].str != 0; }

  // ---- the string heap ------------------------------------------------------------
  // Values from heap_start on move: an entry pointing there needs the fix-ups.
  void set_heap_start(std::uint16_t heap_start) { heap_start_ = heap_start; }
  // The heap removed the `removed` bytes at ptr (a value and its NUL); top
  // is its new top, where the replacing value of ptr goes.
  void heap_moved(std::uint16_t ptr, std::uint16_t removed, std::uint16_t top) {
    if (heap_refs_) fix_heap_refs(ptr, removed, top);  // else no entry follows a heap value
  }

  // ---- the event check ----------------------------------------------------------
  // Counts the timers and looks at every condition; returns the one action
  // to start, or nothing.  reason: the wake reason that ended the last wait
  // (a trigger's number for its keys).
  std::optional<std::uint16_t> check(std::int16_t reason, EventProbe& probe);

  // ---- keys ------------------------------------------------------------------------
  // A make code offered to the HIT triggers (shift: the BIOS's four shift
  // bits, ext: the extended right Ctrl and Alt bits, key: the key word that
  // goes with the event).  True: a trigger took it; HIT triggers swallow it.
  bool offer_hit(std::uint8_t scan, std::uint16_t shift, std::uint16_t ext, std::uint16_t key);
  // A key word offered to the KEYED and TRAPPED triggers.  True: a trigger
  // completed and swallows the key.
  bool offer_key(std::uint16_t key);
  // The next queued key event whose trigger is still registered.
  std::optional<KeyEvent> take_key_event();
  bool key_events_queued() const { return kev_read_ != kev_write_; }
  // PERMIT/PREVENT: the first chars_len and scans_len bytes of the two key
  // lists count.
  enum class ListMode : std::uint8_t { None, Prevent, Permit };
  void set_key_lists(ListMode mode, int chars_len, int scans_len);
  // A key the lists keep from the application (the lists' texts given).
  bool lists_consume(std::uint16_t key, std::string_view chars, std::string_view scans) const;

  // ---- reset -----------------------------------------------------------------------
  void clear_tables();  // triggers and condition records
  void reset();         // timers, WHEN_USE, queued key events, key lists

 private:
  void register_key(int entry, std::uint16_t str, std::int16_t mode, std::uint16_t action, std::uint16_t id);
  // What the screen conditions of one check read: the screen segment (its
  // page and that page's write count) and the window table.  Found once per
  // check, and again after a comparison record ran (which could change
  // anything).
  struct ScreenView {
    std::uint16_t seg = 0;
    std::uint64_t video_generation = 0;
    bool cacheable = false;  // the page lies in video memory, whose writes are counted
    const std::array<WindowRecord, kWindows>* windows = nullptr;
  };
  ScreenView screen_view(EventProbe& probe) const;
  // One check's walk over the condition records.
  struct ConditionPass {
    std::uint64_t number = 0;
    ScreenView screen;
    bool screen_stale = false;
    bool reuse = false;     // the records the last check confirmed hold what they held
    bool compared = false;  // a comparison record ran
    bool searched = false;  // a text record was not taken from the last check whole
  };
  bool condition_holds(int index, ConditionPass& pass, EventProbe& probe);
  [[gnu::noinline]] bool condition_search(int index, ConditionPass& pass, EventProbe& probe);  // the rest of it
  // Whether the screen, the window table and the bytes of every text the
  // last check confirmed are as they were then.
  bool last_pass_unchanged(const ScreenView& screen) const;
  void end_condition_pass(const ConditionPass& pass);
  void note_string(std::uint16_t str) {
    if (str >= heap_start_) heap_refs_ = true;
  }
  void fix_heap_refs(std::uint16_t ptr, std::uint16_t removed, std::uint16_t top);
  void queue_key_event(int trigger, std::uint16_t key, std::uint8_t scan);

  const pc::Memory& mem_;
  const std::uint8_t* data_;
  std::uint16_t heap_start_ = layout::image_area;

  std::array<KeyTrigger, kKeyTriggers> keys_{};
  std::array<ConditionRecord, kConditionRecords> conds_{};
  std::array<TimerEntry, kTimers> timers_{};
  // A key trigger or condition record may point into the string heap: the
  // heap then fixes them up too when it moves values.  Cleared with the tables.
  bool heap_refs_ = false;
  // Numbers the event checks, so that the action that came due first
  // starts first when several wait.
  std::uint32_t checks_ = 0;
  bool when_use_active_ = false;
  std::uint16_t when_use_id_ = 0, when_use_action_ = 0;
  // key events: written by the keyboard interrupt, read by the scheduler
  std::array<KeyEvent, kKeyEventQueue> key_events_{};
  int kev_read_ = 0, kev_write_ = 0;
  ListMode list_mode_ = ListMode::None;
  int chars_len_ = 0, scans_len_ = 0;

  // The last screen search of each condition record: while the video
  // memory, the window, the screen segment and the text are what they were,
  // the answer is too, and the search is skipped.
  struct ScreenSearch {
    std::uint64_t video_generation = 0;
    std::uint16_t seg = 0;
    std::uint64_t rect = 0;  // the window's rectangle, packed
    std::string text;
    std::uint64_t pass = 0;  // the last check that confirmed it, for the record below
    std::uint16_t str = 0;
    std::int16_t window = 0;
    bool valid = false;
    bool holds = false;
  };
  std::array<ScreenSearch, kConditionRecords> searches_{};
  // The last check's text records taken together: while nothing it read
  // has changed, a record it confirmed (same text pointer, same window)
  // holds what it held, without its own key compared; and when the
  // records are as that check left them too, another walk over them would
  // change nothing (it left each in the state its answer leads to), so the
  // check skips it.  That keeps the check's cost flat in the number of
  // text conditions while the screen stands still.  number 0: nothing to
  // reuse (no check yet, the page outside video memory, or a comparison
  // record ran, which may change what any record reads).
  struct TextPass {
    std::uint64_t number = 0;
    ScreenView screen;
    std::array<WindowRecord, kWindows> windows{};
    std::array<ConditionRecord, kConditionRecords> conds{};  // as the check left them
    std::uint16_t lo = 0;  // the texts' bytes and NULs, from lo on
    std::vector<std::uint8_t> bytes;
  };
  TextPass text_pass_;
  std::uint64_t condition_passes_ = 0;
};

}  // namespace kx::runtime
