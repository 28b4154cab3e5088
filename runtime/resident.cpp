// XRUNKIT as a DOS program: installation, the API and DOS service, the
// interrupt base's hooks, the DOS hook, and the services the interpreter
// asks of its surroundings (files for DO, the file menu, raw key feeding).
//
// The resident part's C++ objects live on the program's own fiber, which
// DOS parks when the program stays resident; the handlers behind the
// native entries reach them from there.
#include "runtime/resident.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/help_topics.h"
#include "common/interrupt_base.h"
#include "common/library.h"
#include "common/procedure_dialogue.h"
#include "common/signature.h"
#include "pc/dos/process.h"
#include "pc/devices/keyboard.h"
#include "runtime/events.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

using pc::FarPtr;
using pc::Machine;
using pc::Regs;
namespace rl = resident_layout;

namespace hook = common::interrupt_base::hook;
namespace ib_service = common::interrupt_base::service;

constexpr std::uint16_t kDoCapacity = rl::do_params - rl::do_buffer;
constexpr std::uint16_t kDoStringsEnd = rl::data_block;
constexpr std::uint16_t kParameterArea = 0x200;
static_assert(rl::do_strings + kParameterArea <= kDoStringsEnd);
static_assert(rl::library + common::area::kSize <= rl::do_buffer);
static_assert((rl::data_block & 15) == 0);

constexpr std::uint32_t kResidentBytes = rl::data_block + layout::block_size + sizeof(kEndMarker);
constexpr std::uint16_t kResidentParagraphs = std::uint16_t(0x10 + (kResidentBytes + 15) / 16);
constexpr std::uint16_t kProgramParagraphs = 0x1000;
static_assert(kResidentParagraphs <= kProgramParagraphs);

constexpr common::PickerWindow kMenuPicker{14, 60, 10, 6};

class Resident final : public RuntimeHost {
 public:
  Resident(pc::dos::Process& p, std::uint8_t base)
      : p_(p),
        m_(p.machine()),
        psp_(p.psp()),
        seg_(p.data().seg),
        base_(base),
        lib_(m_, {FarPtr{seg_, rl::library}, p.psp()}) {}
  ~Resident() override { remove_entries(); }
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  void install();
  // The run request for an empty image that sets the task up.
  void first_run_request();
  // Writes the task's state where watchers outside look for it.
  void publish_status();

  // ---- RuntimeHost --------------------------------------------------------
  std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) override;
  std::uint16_t console_getch() override { return std::uint16_t(common::console_getch(lib_)); }
  void set_clock_rate(std::int16_t rate) override {
    Regs r;
    r.ah = ib_service::set_tick_period;
    r.al = std::uint8_t(rate);
    m_.interrupt(std::uint8_t(base_ + common::vec::irqbase), r);
  }
  bool dos_busy() override { return m_.mem.read8(indos_) != 0; }
  void file_menu() override;
  void pause() override {
    const std::uint64_t until = m_.now() + pc::kPitHz / 4;
    while (m_.now() < until) m_.idle();
  }
  void video_detect() override { common::video_detect(lib_); }
  bool feed_scan_code(std::uint8_t code) override;
  std::optional<RunStatus> api_run_request(const ProcedureImage& image,
                                           const std::vector<std::string>& params) override;
  bool unhook() override;

 private:
  FarPtr at(std::uint16_t off) const { return {seg_, off}; }
  std::uint16_t irqbase_segment() const { return m_.get_vector(base_).seg; }
  void api(Regs& r);
  void dos_hook(Regs& r);
  void chain(Regs& r) { m_.far_call(old21_, r); }
  // Device information of a handle: a character device that is the
  // console's input (bit 0) or output (bit 1).
  bool console_handle(std::uint16_t handle, std::uint16_t bit) {
    Regs q;
    q.ax = 0x4400;
    q.bx = handle;
    chain(q);
    return !q.carry() && (q.dx & (0x80 | bit)) == (0x80 | bit);
  }
  bool console_input() { return console_handle(0, 0x01); }
  void wait_key();
  void line_input(Regs& r);
  void echo(std::uint8_t c);
  void remove_entries();

  pc::dos::Process& p_;
  Machine& m_;
  std::uint16_t psp_, seg_;
  std::uint8_t base_;
  common::Library lib_;
  std::unique_ptr<Runtime> rt_;
  FarPtr old21_{};
  FarPtr indos_{};
  bool hold_ = false;
  bool installed_ = false;
  bool removed_ = false;
  std::uint16_t runs_ = 0;
};

void Resident::install() {
  pc::Memory& mem = m_.mem;
  rt_ = std::make_unique<Runtime>(m_, place_data_block(m_, std::uint16_t(seg_ + rl::data_block / 16)), this, &lib_);
  rt_->set_base_vector(base_);
  // KXVEC and KXFLG for the library too: its help key counts from the base,
  // and the timer routine asks about the keyboard handler under KXFLG 0x100.
  common::config_read_environment(lib_);
  common::video_detect(lib_);
  common::keyboard_start(lib_);

  // Date cache and the DOS busy flag's address.
  Regs r;
  r.ah = 0x2A;
  m_.interrupt(0x21, r);
  rt_->set_date({r.cx, r.dh, r.dl, r.al});
  r = Regs{};
  r.ah = 0x34;
  m_.interrupt(0x21, r);
  indos_ = FarPtr{r.es, r.bx};

  common::signature_write(mem, at(rl::api_entry));
  common::signature_write(mem, at(rl::dos_service_entry));
  m_.add_native(at(rl::api_entry), [this](Machine&, Regs& q) { api(q); });
  m_.add_native(at(rl::dos_service_entry), [this](Machine&, Regs& q) {
    hold_ = q.al != 0;
    q.al = m_.mem.read8(indos_);
  });
  m_.add_native(at(rl::timer_entry), [this](Machine&, Regs& q) {
    if (removed_) {
      q.set_carry(false);
      return;
    }
    rt_->set_user_stack(q.ss, q.sp);
    q.set_carry(rt_->timer_interrupt());
    publish_status();
  });
  m_.set_quiet(at(rl::timer_entry), {[this](Machine&, Regs& q, std::uint64_t limit) {
                                       q.set_carry(false);
                                       return removed_ ? limit : rt_->timer_quiet(limit);
                                     },
                                     [this](Machine&, Regs& q, std::uint64_t n) {
                                       q.set_carry(false);
                                       if (removed_) return;
                                       rt_->set_user_stack(q.ss, q.sp);
                                       rt_->timer_skip(n);
                                       publish_status();
                                     }});
  m_.add_native(at(rl::keyboard_entry), [this](Machine& m, Regs&) {
    if (removed_) return;
    lib_.keys.last_key = 0;
    if (common::key_filter(lib_)) {
      common::key_ack(lib_);
      return;
    }
    const std::uint16_t key = lib_.keys.last_key;
    m.out(0x20, common::kEoiIrq1);
    m.sti();
    const std::uint8_t scan = m.in(common::kKeyboardDataPort);
    if (rt_->keyboard_interrupt(scan, key)) common::key_ack(lib_);
    publish_status();
  });
  m_.add_native(at(rl::dos_hook_entry), [this](Machine&, Regs& q) { dos_hook(q); });

  const bool saved = m_.interrupts_enabled();
  m_.cli();
  m_.set_vector(std::uint8_t(base_ + common::vec::runtime), at(rl::api_entry));
  const std::uint16_t ib = irqbase_segment();
  mem.write_far(FarPtr{ib, hook::timer_a}, at(rl::timer_entry));
  mem.write_far(FarPtr{ib, hook::keyboard_a}, at(rl::keyboard_entry));
  old21_ = m_.get_vector(0x21);
  m_.set_vector(0x21, at(rl::dos_hook_entry));
  m_.set_vector(std::uint8_t(base_ + common::vec::runtime_dos), at(rl::dos_service_entry));
  m_.set_interrupt_flag(saved);
  mem.write_block(at(std::uint16_t(rl::data_block + layout::block_size)), kEndMarker, sizeof(kEndMarker));
  installed_ = true;
}

void Resident::first_run_request() {
  m_.mem.write8(at(rl::do_buffer), 0);  // an image of one zero byte: ends at once
  Regs r;
  r.ax = common::kRunMode;
  r.ds = seg_;
  r.si = rl::do_buffer;
  r.cx = 1;
  r.bx = std::uint16_t(rl::do_buffer + 1);
  r.dx = 0;
  r.di = 0;
  m_.interrupt(std::uint8_t(base_ + common::vec::runtime), r);
}

void Resident::publish_status() {
  namespace ts = common::task_status;
  ts::State state = ts::kIdle;
  if (rt_->procedure_starting()) state = ts::kRunning;
  else if (rt_->procedure_running()) state = rt_->at_closing_suspend() ? ts::kEnded : ts::kRunning;
  m_.mem.write8(at(rl::task_state), state);
  m_.mem.write16(at(rl::task_runs), runs_);
}

void Resident::remove_entries() {
  for (std::uint16_t e : {rl::api_entry, rl::dos_service_entry, rl::timer_entry, rl::keyboard_entry, rl::dos_hook_entry})
    m_.remove_native(at(e));
}

// ---- the API -------------------------------------------------------------------

void Resident::api(Regs& r) {
  if (r.ax == common::kRuntimeStatus) {
    r.al = rt_->stop_request();
    r.ah = 0;
    return;
  }
  const pc::Memory& mem = m_.mem;
  ProcedureImage image;
  image.code.resize(r.cx);
  mem.read_block(FarPtr{r.ds, r.si}, image.code.data(), r.cx);
  image.strings.resize(r.dx);
  mem.read_block(FarPtr{r.ds, r.bx}, image.strings.data(), r.dx);
  std::vector<std::string> params;
  if (r.di != 0)
    for (std::size_t i = 0; i < kMaxParameters; ++i) {
      const std::uint16_t p = mem.read16(FarPtr{r.ds, std::uint16_t(r.di + 2 * i)});
      if (p == 0) break;
      params.push_back(mem.read_string(FarPtr{r.ds, p}, kMaxStringLength));
    }
  rt_->set_installing(true);
  const RunStatus s = rt_->run_request(image, r.di ? &params : nullptr, r.ax);
  rt_->set_installing(false);
  if (s == RunStatus::Started) ++runs_;
  publish_status();
  r.set_carry(s != RunStatus::Started);
}

std::optional<RunStatus> Resident::api_run_request(const ProcedureImage& image,
                                                   const std::vector<std::string>& params) {
  const std::size_t lc = image.code.size(), ls = image.strings.size();
  if (lc + ls > kDoCapacity) return RunStatus::TooLarge;
  pc::Memory& mem = m_.mem;
  mem.write_block(at(rl::do_buffer), image.code.data(), lc);
  mem.write_block(at(std::uint16_t(rl::do_buffer + lc)), image.strings.data(), ls);
  std::uint16_t to = rl::do_strings;
  std::size_t n = 0;
  for (; n < params.size() && n < kMaxParameters; ++n) {
    const std::string& s = params[n];
    const std::size_t len = std::min<std::size_t>(s.size(), std::size_t(kDoStringsEnd - to - 1));
    mem.write16(at(std::uint16_t(rl::do_params + 2 * n)), to);
    mem.write_block(at(to), s.data(), len);
    mem.write8(at(std::uint16_t(to + len)), 0);
    to = std::uint16_t(to + len + 1);
  }
  mem.write16(at(std::uint16_t(rl::do_params + 2 * n)), 0);
  Regs r;
  r.ax = common::kRunMode;
  r.ds = seg_;
  r.si = rl::do_buffer;
  r.cx = std::uint16_t(lc);
  r.bx = std::uint16_t(rl::do_buffer + lc);
  r.dx = std::uint16_t(ls);
  r.di = rl::do_params;
  // Taken: the task starts over on a fresh stack and this does not return.
  m_.interrupt(std::uint8_t(base_ + common::vec::runtime), r);
  return RunStatus::TooLarge;
}

// ---- files for DO and the file menu ----------------------------------------------

std::optional<std::vector<std::uint8_t>> Resident::read_file(const std::string& path) {
  // The task works with DOS under the runtime's own PSP, so that the file's
  // handle never lands in the foreground program's table.
  // The foreground program's PSP comes back however the reading ends (a
  // critical error abandoned inside DOS unwinds through here).
  struct PspScope {
    Machine& m;
    std::uint16_t saved = 0;
    PspScope(Machine& mm, std::uint16_t psp) : m(mm) {
      Regs q;
      q.ah = 0x51;
      m.interrupt(0x21, q);
      saved = q.bx;
      set(psp);
    }
    ~PspScope() { set(saved); }
    void set(std::uint16_t psp) {
      Regs q;
      q.ah = 0x50;
      q.bx = psp;
      m.interrupt(0x21, q);
    }
  } psp_scope(m_, psp_);
  std::optional<std::vector<std::uint8_t>> out;
  const int h = common::file_open(lib_, path.c_str(), 0);
  if (h >= 0) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[512];
    for (;;) {
      const int n = common::file_read(lib_, h, buf, sizeof buf);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
      if (bytes.size() > 0x10000) break;
    }
    common::file_close(lib_, h);
    out = std::move(bytes);
  }
  return out;
}

void Resident::file_menu() {
  std::vector<std::uint8_t> saved(2 * 80 * 25 + 1);
  common::screen_save_rect(lib_, saved.data(), 24, 79, 0, 0);
  const std::uint16_t cursor = common::cursor_get(lib_);
  char dir[80] = {};
  common::dir_current(lib_, dir, 0);
  std::string cwd = std::string(1, char('A' + common::drive_current(lib_))) + ":\\" + dir;
  if (dir[0]) cwd += '\\';
  const char* argv[1] = {cwd.c_str()};
  common::Dialogue d;
  d.argc = 1;
  d.argv = argv;
  d.use_command_line = false;
  d.image = {at(rl::do_buffer), kDoCapacity};
  d.parameter_area = at(rl::do_strings);
  d.picker_window = &kMenuPicker;
  d.corrupt_format = " %s is corrupt ";
  d.run = [&](common::Library&, const common::RunRequest& rq) {
    common::screen_restore_rect(lib_, saved.data(), 24, 79, 0, 0);
    common::cursor_set(lib_, cursor);
    Regs r;
    r.ax = common::kRunMode;
    r.ds = seg_;
    r.si = rq.code.off;
    r.cx = rq.code_length;
    r.bx = rq.strings.off;
    r.dx = rq.string_length;
    r.di = rq.parameters.off;
    m_.interrupt(std::uint8_t(base_ + common::vec::runtime), r);
    return -1;
  };
  rt_->set_dialogue_keys(true);
  const std::uint16_t help_context = lib_.keys.help_context;
  lib_.keys.help_context = common::help_topic::runtime_file_menu;
  common::checkpoint_set(lib_, [&] {
    if (common::loader_dialogue(lib_, d) == common::DialogueResult::corrupt) common::checkpoint_return(lib_);
  });
  lib_.keys.help_context = help_context;
  rt_->set_dialogue_keys(false);
  common::screen_restore_rect(lib_, saved.data(), 24, 79, 0, 0);
  common::cursor_set(lib_, cursor);
}

// ---- raw scan codes ----------------------------------------------------------------

bool Resident::feed_scan_code(std::uint8_t code) {
  if (rt_->read_number(sv::XT_FLAG) != 0) {
    // The PC/XT way: the code goes into the peripheral interface's latch.
    m_.out(0x63, 0xA6);
    m_.out(pc::kKeyboardDataPort, code);
    Regs q;
    m_.interrupt(0x09, q);
    m_.out(0x63, 0x99);
    m_.out(0x61, std::uint8_t((m_.in(0x61) & 0x7F) | 0x40));
    return true;
  }
  using pc::KeyboardController;
  // An open bus reads 0xFF: no keyboard controller to substitute, the code
  // is dropped.
  if (m_.in(pc::kKeyboardControllerPort) == 0xFF) return true;
  Regs b;
  b.ah = ib_service::keyboard_busy;
  m_.interrupt(std::uint8_t(base_ + common::vec::irqbase), b);
  if (b.al != 0) return false;  // the BIOS handler is running: next tick
  m_.out(pc::kKeyboardControllerPort, KeyboardController::kWriteOutputBuffer);
  m_.out(pc::kKeyboardDataPort, code);
  Regs q;
  m_.interrupt(0x09, q);
  m_.out(pc::kKeyboardControllerPort, KeyboardController::kEnableKeyboard);
  return true;
}

// ---- UNHOOK ------------------------------------------------------------------------

bool Resident::unhook() {
  pc::Memory& mem = m_.mem;
  const std::uint16_t ib = irqbase_segment();
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  mem.write_far(FarPtr{ib, hook::timer_a}, FarPtr{ib, mem.read16(FarPtr{ib, hook::default_far_offset})});
  mem.write_far(FarPtr{ib, hook::keyboard_a}, FarPtr{ib, mem.read16(FarPtr{ib, hook::default_iret_offset})});
  m_.set_vector(std::uint8_t(base_ + common::vec::runtime), FarPtr{});
  m_.set_vector(std::uint8_t(base_ + common::vec::runtime_dos), FarPtr{});
  m_.set_interrupt_flag(saved);
  removed_ = true;
  bool ok = true;
  Regs q;
  q.ah = 0x49;
  q.es = mem.read16(FarPtr{psp_, pc::dos::psp::env});
  m_.interrupt(0x21, q);
  ok = ok && !q.carry();
  q = Regs{};
  q.ah = 0x49;
  q.es = psp_;
  m_.interrupt(0x21, q);
  ok = ok && !q.carry();
  m_.set_vector(0x21, old21_);
  Regs u;
  u.ah = ib_service::uninstall;
  m_.interrupt(std::uint8_t(base_ + common::vec::irqbase), u);
  remove_entries();
  return ok;
}

// ---- the DOS hook ----------------------------------------------------------------------

void Resident::wait_key() {
  // Outside DOS: the BIOS test lets time pass while nothing waits.
  pc::Memory& mem = m_.mem;
  for (;;) {
    if (mem.read16(pc::bda::at(pc::bda::kbd_head)) != mem.read16(pc::bda::at(pc::bda::kbd_tail))) return;
    // DOS may hold a key already: the scan code of an extended key whose
    // 0 it has given.  With the BIOS buffer empty its status test takes
    // nothing (no Ctrl-C is waiting there).
    Regs s;
    s.ah = 0x0B;
    chain(s);
    if (s.al != 0) return;
    Regs q;
    q.ah = 0x01;
    m_.interrupt(0x16, q);
    if (!q.zero()) return;
  }
}

void Resident::echo(std::uint8_t c) {
  if (rt_->read_number(sv::DOS_INH) != 0) return;
  Regs q;
  q.ah = 0x02;
  q.dl = c;
  chain(q);
}

// Buffered line input, served outside DOS: printable characters, Backspace,
// Esc (clears the line) and Enter.
void Resident::line_input(Regs& r) {
  pc::Memory& mem = m_.mem;
  const FarPtr buf{r.ds, r.dx};
  const int max = mem.read8(buf);
  if (max == 0) return;
  int len = 0;
  for (;;) {
    Regs q;
    q.ah = 0x00;
    m_.interrupt(0x16, q);
    const std::uint8_t c = q.al;
    if (c == 0x0D) {
      mem.write8(buf + 2 + len, 0x0D);
      mem.write8(buf + 1, std::uint8_t(len));
      echo(0x0D);
      return;
    }
    if (c == 0x08) {
      if (len > 0) {
        --len;
        echo(0x08), echo(' '), echo(0x08);
      }
      continue;
    }
    if (c == 0x1B) {
      for (; len > 0; --len) echo(0x08), echo(' '), echo(0x08);
      continue;
    }
    if (c == 0 || c == 0xE0 || c == 0x03) continue;
    if (len < max - 1) {
      mem.write8(buf + 2 + len, c);
      ++len;
      echo(c);
    } else {
      echo(0x07);
    }
  }
}

void Resident::dos_hook(Regs& r) {
  if (hold_ && pc::Fiber::current() == m_.foreground()) {
    // The runtime or the workbench uses DOS from the background: the
    // foreground waits here, before it enters DOS.
    const bool saved = m_.interrupts_enabled();
    m_.sti();
    while (hold_) m_.idle();
    m_.set_interrupt_flag(saved);
  }
  const bool inhibit = rt_->read_number(sv::DOS_INH) != 0;
  switch (r.ah) {
    case 0x2A:
      chain(r);
      rt_->set_date({r.cx, r.dh, r.dl, r.al});
      return;
    case 0x2B: {
      chain(r);
      Regs q;
      q.ah = 0x2A;
      chain(q);
      rt_->set_date({q.cx, q.dh, q.dl, q.al});
      return;
    }
    case 0x02:
    case 0x09:
      if (inhibit) return;
      break;
    case 0x06:
      if (inhibit && r.dl != 0xFF) return;
      break;
    case 0x0C:
      // Output through the flush-and-call form is output too, wherever
      // the input comes from.
      if (inhibit && r.al == 0x06 && r.dl != 0xFF) return;
      break;
    case 0x40:
      // Only what goes to the screen: a standard output redirected into a
      // file keeps its data.
      if (inhibit && (r.bx == 1 || r.bx == 2) && console_handle(r.bx, 0x02)) {
        r.ax = r.cx;
        r.set_carry(false);
        return;
      }
      break;
    default: break;
  }
  const bool input = r.ah == 0x01 || r.ah == 0x07 || r.ah == 0x08 || r.ah == 0x0A || r.ah == 0x0C;
  if (!input || !console_input()) {
    chain(r);
    return;
  }
  std::uint8_t fn = r.ah;
  if (fn == 0x0C) {
    // Flush the type-ahead, a key that DOS holds included (its flush
    // alone does not wait), then the function in AL.
    Regs f;
    f.ah = 0x0C;
    f.al = 0;
    chain(f);
    fn = r.al;
    if (fn != 0x01 && fn != 0x07 && fn != 0x08 && fn != 0x0A) {
      if (fn == 0x06) {
        r.ah = 0x06;
        chain(r);
      }
      return;
    }
    r.ah = fn;
  }
  if (fn == 0x0A) {
    line_input(r);
    return;
  }
  wait_key();
  chain(r);
}

}  // namespace

// ---- the program ----------------------------------------------------------------------

int xrunkit_main(pc::dos::Process& p) {
  Machine& m = p.machine();
  p.set_scratch(p.data(rl::messages));
  const std::uint8_t base = common::base_vector(m.mem, p.env_segment());
  if (common::module_present(m, std::uint8_t(base + common::vec::runtime))) {
    p.print(kAlreadyLoaded);
    return 0;
  }
  if (!common::module_present(m, base)) {
    p.print(kNoIrqbase);
    return 1;
  }
  if (p.block_paragraphs() < kResidentParagraphs) {
    p.print(kNoMemory);
    return 1;
  }

  // Lives as long as this fiber, which DOS parks when the program stays
  // resident and unwinds when the machine stops.
  auto resident = std::make_unique<Resident>(p, base);
  resident->install();
  p.stay_resident(kResidentParagraphs, pc::dos::Process::Output::close, [&] { resident->first_run_request(); });
  return 0;  // only reached if DOS refused to keep the program
}

pc::dos::NativeProgram xrunkit_program() {
  return {"XRUNKIT", "EXE", kProgramParagraphs, [](pc::dos::Process& p) { return xrunkit_main(p); }};
}

}  // namespace kx::runtime
