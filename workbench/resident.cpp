// XTUTRIX as a DOS program: the start-up checks, the hooks on the timer,
// the keyboard and the video BIOS, and the coroutine between the
// workbench's menus and the interrupted program.
//
// The menus run on a fiber of their own.  During the first, transient run
// the program's fiber resumes it; when the workbench first goes to sleep
// the program stays resident (DOS parks its fiber, which keeps this
// object alive) and from then on the timer hook resumes the workbench's
// fiber from inside the timer interrupt of whatever program runs.
#include "workbench/resident.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "common/interrupt_base.h"
#include "common/library.h"
#include "common/signature.h"
#include "pc/dos/constants.h"
#include "pc/dos/process.h"
#include "pc/fiber.h"
#include "pc/machine.h"
#include "workbench/designer_menus.h"
#include "workbench/main_menu.h"
#include "workbench/workbench.h"

namespace kx::workbench {

namespace {

using namespace kx::common;
using pc::FarPtr;
using pc::Machine;
using pc::Regs;

namespace hook = interrupt_base::hook;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kEoiIrq0 = 0x60;
constexpr uint8_t kBiosSetCursorType = 0x01;
constexpr uint16_t kInitialCursor = 0x0607;
constexpr uint16_t kUserScreenAttr = 0x0700;
constexpr uint16_t kKeepCapsLock = 0x4040;

constexpr uint32_t kResidentBytes = layout::end_marker + sizeof(kEndMarker);
constexpr uint16_t kResidentParagraphs = uint16_t(0x10 + (kResidentBytes + 15) / 16);
constexpr uint16_t kProgramParagraphs = 0x1000;
static_assert(kResidentParagraphs <= kProgramParagraphs);

// The sign-on box; row 1 holds the banner template the version covers.
const char* const kSignOn[] = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBA\xFF\x70VELMARKOS kx  Vx.nn(  )\xFF\xFF               \xBA",
    "\xBA MODE: \xFF\x1ETutrix kx\xFF\xFF                      \xBA",
    "\xBA Record, edit and run procedures      \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};

// The attention-key definition screen, from row 1 at column 9.
const char* const kAttentionLines[] = {
    "\t\t\t\xFF\x70 The ATTENTION key \xFF\xFF",
    " ",
    "Press the key (or keys) that you will use to recall Tutrix.",
    " ",
    "\xFF\x70If you want to recall Tutrix by..\xFF\xFF         \xFF\x70then..\xFF\xFF",
    " ",
    ".. pressing down a single key\t\tpress and hold down",
    "   and holding it down for a while\tany single key now",
    " ",
    ".. tapping a single key\t\t\tpress and immediately",
    "\t\t\t\t\trelease that key now",
    " ",
    ".. pressing two keys\t\t\tpress two keys",
    "   simultaneously,\t\t\tsimultaneously now",
    " ",
    " ",
    "If you use a single key, it may be any key except <space>.",
    "The '5' key on the numeric keypad, or one of the shift keys",
    "is suggested.",
    " ",
    "Whatever you do now is what you will subsequently do to recall",
    "Tutrix when you have sent it into the background.",
};
constexpr ScreenRect kAttentionBox{22, 77, 1, 1};
constexpr int kAttentionColumn = 9;
constexpr int kAttentionWidth = 68;

// Removal before the program stayed resident ends the program.
struct EndProgram {};

class Xtutrix final : public Shell {
 public:
  Xtutrix(pc::dos::Process& p, uint8_t base)
      : p_(p),
        m_(p.machine()),
        psp_(p.psp()),
        ds_(p.data().seg),
        base_(base),
        lib_(m_, {FarPtr{ds_, layout::library}, p.psp()}),
        wb_(lib_, ds_) {
    wb_.shell = this;
  }
  ~Xtutrix() override { remove_entries(); }
  Xtutrix(const Xtutrix&) = delete;
  Xtutrix& operator=(const Xtutrix&) = delete;

  void install();
  // Runs the transient workbench; true when it asks to stay resident.
  bool run_transient();
  void stay_resident() { busy_ = false; }

  // ---- Shell ----------------------------------------------------------------
  int yield_to_foreground(uint16_t ticks) override;
  int send_to_background() override;
  void define_attention_key_if_pending() override;
  int wait_for_idle_dos() override;
  int remove_workbench() override;
  void restore_user_screen() override;
  void save_user_screen() override;
  void raw_reader_on() override;
  void raw_reader_off() override;
  int read_raw_byte() override;
  bool in_background() const override { return asleep_; }
  uint16_t unused_stack() const override;

 private:
  FarPtr at(uint16_t off) const { return {ds_, off}; }
  uint16_t irqbase_segment() const { return m_.get_vector(base_).seg; }
  void hook();
  void unhook();
  void remove_entries();
  void body();
  void sign_on();
  void timer_hook();
  // The ticks timer_hook would only count (no sound, no countdown reaching
  // zero), and those counted in one step (see pc::QuietCalls).
  uint64_t timer_quiet(uint64_t limit) const;
  void timer_skip(uint64_t n);
  void keyboard_hook();
  void popup();
  void resume();
  void cursor_shape(uint16_t shape);
  void recall_cursor() {
    cursor_shape(uint16_t(lib_.screen.cursor_bottom - 1));  // lines 0 to the cell's last but one
  }
  void attention_screen();
  void capture_attention_key();

  pc::dos::Process& p_;
  Machine& m_;
  uint16_t psp_, ds_;
  uint8_t base_;
  Library lib_;
  Workbench wb_;
  std::unique_ptr<pc::Fiber> fiber_;

  // Resident state, as the hooks see it.
  uint16_t attention_pair_ = 0;
  uint8_t previous_scan_ = 0xFF;
  uint8_t popup_countdown_ = 0;
  uint16_t sleep_countdown_ = 0;
  uint8_t periodic_ = kPeriodicTicks;
  int16_t wake_result_ = 0;
  bool busy_ = true;  // the transient run is no sleep the hooks may end
  bool resident_ = false;
  bool removing_ = false;
  bool asleep_ = false;
  bool go_resident_ = false;
  uint16_t foreground_cursor_ = kInitialCursor;
  FarPtr old_video_{};

  // The interrupted program's cursor and keyboard flags (its screen is in
  // the save buffer).
  uint16_t saved_cursor_ = 0;
  uint16_t saved_flags_ = 0;

  std::array<uint8_t, kRawRingBytes> raw_ring_{};
  int raw_read_ = 0, raw_write_ = 0;
  FarPtr saved_keyboard_vector_{};
  bool raw_on_ = false;
};

// ---- installation --------------------------------------------------------------

void Xtutrix::install() {
  pc::Memory& mem = m_.mem;
  config_read_environment(lib_);
  for (uint16_t off = layout::stack; off < layout::end_marker; off += 2) mem.write16(at(off), kStackFill);
  mem.write_block(at(layout::end_marker), kEndMarker, sizeof(kEndMarker));
  text_clear(wb_);
  recorder_init_windows(wb_.rec);

  m_.add_native(at(layout::timer_entry), [this](Machine&, Regs&) { timer_hook(); });
  m_.set_quiet(at(layout::timer_entry), {[this](Machine&, Regs&, uint64_t limit) { return timer_quiet(limit); },
                                         [this](Machine&, Regs&, uint64_t n) { timer_skip(n); }});
  m_.add_native(at(layout::keyboard_entry), [this](Machine&, Regs&) { keyboard_hook(); });
  m_.add_native(at(layout::video_entry), [this](Machine&, Regs& r) {
    if (r.ah == kBiosSetCursorType) foreground_cursor_ = r.cx;
    m_.far_call(old_video_, r);
  });
  m_.add_native(at(layout::raw_reader_entry), [this](Machine& m, Regs&) {
    const uint8_t b = m.in(kKeyboardDataPort);
    const int next = (raw_write_ + 1) % kRawRingBytes;
    if (next != raw_read_) {
      raw_ring_[std::size_t(raw_write_)] = b;
      raw_write_ = next;
    }
    key_ack(lib_);
  });
  signature_write(mem, at(layout::text_length));
  keyboard_start(lib_);
  old_video_ = m_.get_vector(kVideoVector);
  hook();
  key_mode_set(lib_, KeyMode::Queue);
}

void Xtutrix::hook() {
  pc::Memory& mem = m_.mem;
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  const uint16_t ib = irqbase_segment();
  mem.write_far(FarPtr{ib, hook::timer_b}, at(layout::timer_entry));
  mem.write_far(FarPtr{ib, hook::keyboard_b}, at(layout::keyboard_entry));
  m_.set_vector(kVideoVector, at(layout::video_entry));
  m_.set_vector(uint8_t(base_ + vec::mailbox), at(layout::text_length));
  m_.set_interrupt_flag(saved);
}

void Xtutrix::unhook() {
  pc::Memory& mem = m_.mem;
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  const uint16_t ib = irqbase_segment();
  const FarPtr iret{ib, mem.read16(FarPtr{ib, hook::default_iret_offset})};
  mem.write_far(FarPtr{ib, hook::timer_b}, iret);
  mem.write_far(FarPtr{ib, hook::keyboard_b}, iret);
  m_.set_vector(uint8_t(base_ + vec::mailbox), FarPtr{});
  m_.set_vector(kVideoVector, old_video_);
  m_.set_interrupt_flag(saved);
}

void Xtutrix::remove_entries() {
  for (uint16_t e : {layout::timer_entry, layout::keyboard_entry, layout::video_entry, layout::raw_reader_entry})
    m_.remove_native(at(e));
}

bool Xtutrix::run_transient() {
  fiber_ = std::make_unique<pc::Fiber>([this] { body(); }, pc::Fiber::kDefaultStack, "kx workbench");
  fiber_->resume();
  return !fiber_->finished() && go_resident_;
}

// ---- the workbench's fiber -----------------------------------------------------

void Xtutrix::sign_on() {
  show_banner(lib_, kSignOn, int(std::size(kSignOn)));
  cursor_set(lib_, 6, 0);
}

void Xtutrix::body() {
  try {
    video_detect(lib_);
    set_attributes(wb_);
    save_user_screen();
    screen_fill(lib_, uint16_t(' ' | kUserScreenAttr));
    sign_on();
    emit_line(wb_, kProgramHeader);
    // The key that ends the pause stays for the main menu.
    const uint32_t t0 = clock_read(lib_);
    while (key_read(lib_, 1) == 0 && clock_read(lib_) - t0 < kSignOnTicks) m_.idle();
    recorder_reset(wb_);
    design_attributes_init(wb_);
    main_menu_loop(wb_);
  } catch (const EndProgram&) {
  }
}

int Xtutrix::yield_to_foreground(uint16_t ticks) {
  sleep_countdown_ = ticks;
  if ((ticks & 0xFF) == 0) lib_.keys.reader_active = false;
  asleep_ = true;
  if (!resident_) {
    // The first sleep: the program stays resident and DOS's prompt comes
    // back; the timer hook resumes this fiber from then on.
    resident_ = true;
    go_resident_ = true;
  } else {
    cursor_shape(foreground_cursor_);
    busy_ = false;
  }
  pc::Fiber::yield();
  asleep_ = false;
  m_.sti();
  const int r = wake_result_;
  wake_result_ = 0;
  return r;
}

void Xtutrix::define_attention_key_if_pending() {
  if (!wb_.definition_pending) return;
  attention_screen();
  capture_attention_key();
  wb_.definition_pending = false;
}

int Xtutrix::send_to_background() {
  checkpoint_set(lib_, [this] {
    define_attention_key_if_pending();
    restore_user_screen();
    wb_.rec.recording = wb_.rec.teach != TeachMode::Off ? kRecordingOn : kRecordingOff;
    while (yield_to_foreground(0) == -1)
      if (wb_.rec.teach != TeachMode::Off) process_recorded_keys(wb_);
  });
  wb_.dos_usable = wait_for_idle_dos();
  video_detect(lib_);
  set_attributes(wb_);
  wb_.menu.redraw = true;
  wb_.rec.recording = kRecordingOff;
  save_user_screen();
  return -1;
}

void Xtutrix::restore_user_screen() {
  user_screen_restore_rect(wb_, kWholeScreen);
  cursor_set(lib_, saved_cursor_);
  shift_flags_set(lib_, saved_flags_);
}

void Xtutrix::save_user_screen() {
  saved_cursor_ = cursor_get(lib_);
  saved_flags_ = shift_flags_get(lib_);
  std::array<uint8_t, kScreenSaveBytes + 1> buf{};
  screen_save_rect(lib_, buf.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  m_.mem.write_block(at(layout::screen_save), buf.data(), kScreenSaveBytes);
}

int Xtutrix::wait_for_idle_dos() {
  const uint8_t service = uint8_t(base_ + vec::runtime_dos);
  if (!module_present(lib_, service)) return 0;
  auto hold = [&](uint8_t on) {
    Regs r;
    r.al = on;
    m_.interrupt(service, r);
    return r.al;
  };
  for (int i = 0; i < kIdleDosAttempts; ++i) {
    if (hold(1) == 0) {
      hold(0);
      return -1;
    }
    while (yield_to_foreground(1) == -1) {
    }
  }
  hold(0);
  return 0;
}

int Xtutrix::remove_workbench() {
  removing_ = true;
  wait_for_idle_dos();
  unhook();
  if (!resident_) throw EndProgram{};
  Regs q;
  q.ah = 0x49;
  q.es = m_.mem.read16(FarPtr{psp_, pc::dos::psp::env});
  m_.interrupt(0x21, q);
  bool ok = !q.carry();
  if (ok) {
    q = Regs{};
    q.ah = 0x49;
    q.es = psp_;
    m_.interrupt(0x21, q);
    ok = !q.carry();
  }
  if (!ok) {
    // The memory is still ours: hooked again, the workbench can still be
    // recalled instead of sleeping where nothing can reach it.
    hook();
    removing_ = false;
    return 0;
  }
  remove_entries();
  // Nothing resumes this fiber any more.
  yield_to_foreground(1);
  return 0;
}

uint16_t Xtutrix::unused_stack() const {
  uint16_t n = 0;
  for (uint16_t off = layout::stack; off < layout::end_marker && m_.mem.read16(at(off)) == kStackFill; off += 2)
    n = uint16_t(n + 2);
  return n;
}

// ---- the attention key ----------------------------------------------------------

void Xtutrix::attention_screen() {
  ScreenState& s = lib_.screen;
  const uint16_t saved = s.current_attr, frame = s.frame_attr;
  s.current_attr = s.normal_attr;
  screen_fill(lib_, uint16_t(' ' | s.normal_attr));
  s.frame_attr = s.highlight_attr;
  screen_frame(lib_, 2, kAttentionBox);
  s.frame_attr = frame;
  for (std::size_t i = 0; i < std::size(kAttentionLines); ++i)
    screen_write_field(lib_, kAttentionLines[i], kAttentionWidth - 1, kAttentionColumn, int(1 + i));
  s.current_attr = saved;
  cursor_set(lib_, kScreenRows - 1, kScreenCols - 1);
}

void Xtutrix::capture_attention_key() {
  attention_pair_ = 0;
  raw_reader_on();
  uint8_t current = 0;
  for (;;) {
    const uint8_t b = uint8_t(read_raw_byte());
    if (b == kScanPrefix || !(b & 0x80)) {
      current = b;
      break;
    }
  }
  uint16_t pair = 0;
  while ((pair >> 8) == 0) {
    const uint8_t b = uint8_t(read_raw_byte());
    if (b == 0x39 || b == 0xB9) continue;  // Space is no part of the key
    pair = uint16_t((current << 8) | b);
    current = b;
  }
  raw_reader_off();
  attention_pair_ = pair;
}

void Xtutrix::raw_reader_on() {
  raw_read_ = raw_write_ = 0;
  const uint8_t v = uint8_t(base_ + vec::irq_first + 1);
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  saved_keyboard_vector_ = m_.get_vector(v);
  m_.set_vector(v, at(layout::raw_reader_entry));
  raw_on_ = true;
  m_.set_interrupt_flag(saved);
}

void Xtutrix::raw_reader_off() {
  if (!raw_on_) return;
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  m_.set_vector(uint8_t(base_ + vec::irq_first + 1), saved_keyboard_vector_);
  raw_on_ = false;
  m_.set_interrupt_flag(saved);
}

int Xtutrix::read_raw_byte() {
  while (raw_read_ == raw_write_) m_.idle();
  const uint8_t b = raw_ring_[std::size_t(raw_read_)];
  raw_read_ = (raw_read_ + 1) % kRawRingBytes;
  return b;
}

// ---- the hooks -------------------------------------------------------------------

void Xtutrix::cursor_shape(uint16_t shape) {
  const uint16_t port = lib_.screen.index_port;
  m_.out(port, kCrtcCursorStart);
  m_.out(uint16_t(port + 1), uint8_t(shape >> 8));
  m_.out(port, kCrtcCursorEnd);
  m_.out(uint16_t(port + 1), uint8_t(shape));
}

void Xtutrix::resume() {
  m_.out(kPicCommandPort, kEoiIrq0);
  fiber_->resume();
}

void Xtutrix::popup() {
  key_ack(lib_);
  previous_scan_ = 0;
  recall_cursor();
  lib_.keys.shift = shift_flags_get(lib_);
  // From now on keys are the workbench's, also those typed before its
  // menu first asks for one.
  lib_.keys.reader_active = true;
  resume();
}

void Xtutrix::timer_hook() {
  sound_tick(lib_);
  if (busy_ || removing_) return;
  busy_ = true;
  if (popup_countdown_ && --popup_countdown_ == 0) {
    wake_result_ = 0;
    popup();
    return;
  }
  if (sleep_countdown_ && --sleep_countdown_ == 0) {
    wake_result_ = 0;
    resume();
    return;
  }
  if (--periodic_ == 0) {
    periodic_ = kPeriodicTicks;
    wake_result_ = -1;
    resume();
    return;
  }
  busy_ = false;
}

uint64_t Xtutrix::timer_quiet(uint64_t limit) const {
  if (!sound_quiet(lib_)) return 0;
  if (busy_ || removing_) return limit;
  // A countdown at c wakes at the c-th tick from now (the periodic one, a
  // byte, at the 256th from 0).
  auto before = [&limit](uint64_t ticks_to_wake) { limit = std::min(limit, ticks_to_wake - 1); };
  if (popup_countdown_) before(popup_countdown_);
  if (sleep_countdown_) before(sleep_countdown_);
  before(periodic_ ? periodic_ : 256u);
  return limit;
}

void Xtutrix::timer_skip(uint64_t n) {
  if (busy_ || removing_) return;
  if (popup_countdown_) popup_countdown_ = uint8_t(popup_countdown_ - n);
  if (sleep_countdown_) sleep_countdown_ = uint16_t(sleep_countdown_ - n);
  periodic_ = uint8_t(periodic_ - n);
}

void Xtutrix::keyboard_hook() {
  if (removing_) return;
  lib_.keys.last_key = 0;
  if (key_filter(lib_)) {
    // The key is in the workbench's queue; the acknowledge leaves nothing
    // for the BIOS handler after this hook.
    key_ack(lib_);
    return;
  }
  const uint8_t scan = m_.in(kKeyboardDataPort);
  const uint8_t previous = previous_scan_;
  const uint16_t pair = uint16_t((previous << 8) | scan);
  previous_scan_ = scan;
  if ((attention_pair_ != 0 && pair == attention_pair_) || popup_countdown_) {
    popup_countdown_ = kPopupTicks;
    recall_cursor();
    return;
  }
  if (wb_.rec.recording == kRecordingOn) {
    const bool saved = m_.interrupts_enabled();
    m_.cli();
    record_key(wb_.rec, scan, previous, lib_.keys.last_key);
    m_.set_interrupt_flag(saved);
  }
}

}  // namespace

// ---- the program ---------------------------------------------------------------------

int xtutrix_main(pc::dos::Process& p) {
  Machine& m = p.machine();
  p.set_scratch(p.data(layout::messages));
  const uint8_t base = base_vector(m.mem, p.env_segment());
  if (module_present(m, uint8_t(base + vec::mailbox))) {
    p.print(kAlreadyLoaded);
    return 0;
  }
  if (!module_present(m, base)) {
    p.print(kNoIrqbase);
    return 0;
  }
  if (p.block_paragraphs() < kResidentParagraphs) {
    p.print(kNoMemory);
    return 0;
  }
  // Lives as long as this fiber, which DOS parks when the program stays
  // resident and unwinds when the machine stops.
  auto wb = std::make_unique<Xtutrix>(p, base);
  wb->install();
  if (!wb->run_transient()) return 0;
  p.stay_resident(kResidentParagraphs, pc::dos::Process::Output::keep, [&] { wb->stay_resident(); });
  return 0;  // only reached if DOS refused to keep the program
}

pc::dos::NativeProgram xtutrix_program() {
  return {"XTUTRIX", "EXE", kProgramParagraphs, [](pc::dos::Process& p) { return xtutrix_main(p); }};
}

}  // namespace kx::workbench
