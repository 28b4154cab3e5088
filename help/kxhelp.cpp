// KXHELP as a DOS program: start-up (a second start passes its file name
// on), loading the file into the buffer in the program's data segment, the
// help service at base + 12 and uninstalling.
//
// The resident part's C++ objects live on the program's own fiber, which
// DOS parks when the program stays resident.  Each service call runs on a
// fiber of its own, so that the viewer never borrows the caller's stack,
// and a call that comes while one is running returns at once.
#include "help/kxhelp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/library.h"
#include "common/signature.h"
#include "help/help_file.h"
#include "help/viewer.h"
#include "pc/dos/constants.h"
#include "pc/dos/process.h"
#include "pc/fiber.h"
#include "pc/machine.h"

namespace kx::help {

namespace {

using pc::FarPtr;
using pc::Machine;
using pc::Regs;

static_assert(layout::library + common::area::kSize <= layout::stack);
static_assert(layout::file_name + kFileNameMax + 1 <= layout::messages);
static_assert(layout::messages + pc::dos::Process::kScratchSize <= layout::library);
static_assert(uint32_t(layout::buffer) + kBufferSize <= 0x10000);

constexpr uint32_t kResidentBytes = uint32_t(layout::buffer) + kBufferSize;
constexpr uint16_t kResidentParagraphs = uint16_t(0x10 + (kResidentBytes + 15) / 16);
constexpr uint16_t kProgramParagraphs = 0x1000;
static_assert(kResidentParagraphs <= kProgramParagraphs);

constexpr uint8_t kDosSetPsp = 0x50, kDosGetPsp = 0x51;
constexpr uint8_t kBiosKeyboardInterrupt = 0x09;
constexpr uint8_t kBiosStoreKey = 0x05;

// The file name as the service's function 4 takes it: kFileNameMax bytes
// and a zero, the rest of the field zeroed.
void write_file_name(pc::Memory& mem, FarPtr at, const std::string& name) {
  char n[kFileNameMax + 1] = {};
  std::memcpy(n, name.data(), std::min(name.size(), kFileNameMax));
  mem.write_block(at, n, sizeof n);
}

class Resident {
 public:
  Resident(pc::dos::Process& p, uint8_t base)
      : m_(p.machine()), psp_(p.psp()), seg_(p.data().seg), base_(base) {
    lib_ = std::make_unique<common::Library>(m_, common::LibraryConfig{at(layout::library), psp_});
    common::config_read_environment(*lib_);
  }
  ~Resident() {
    m_.remove_native(at(layout::service_entry));
    if (keyboard_hooked_) m_.remove_native(at(layout::keyboard_entry));
  }
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  common::Library& lib() { return *lib_; }
  void set_file_name(const std::string& name) { write_file_name(m_.mem, at(layout::file_name), name); }
  std::string file_name() const { return m_.mem.read_string(at(layout::file_name), kFileNameMax); }

  // Reads and cuts the file; with `print`, the dots and the option lines'
  // echoes go to the standard output of the program current now.
  int load(const HelpPrint& print);
  void install();

 private:
  FarPtr at(uint16_t off) const { return {seg_, off}; }
  uint8_t* buffer() { return m_.mem.data() + at(layout::buffer).linear(); }
  HelpView view() { return {tables_, layout_, buffer()}; }
  void service(Regs& r);
  void run(Regs& r);
  void uninstall();
  uint16_t read_key(FarPtr key_service);
  void keyboard(Regs& r);

  Machine& m_;
  uint16_t psp_, seg_;
  uint8_t base_;
  std::unique_ptr<common::Library> lib_;
  HelpTables tables_;
  HelpLayout layout_;
  bool busy_ = false;
  bool removed_ = false;
  FarPtr old09_{};
  bool keyboard_hooked_ = false;
  bool prefix_ = false;
};

int Resident::load(const HelpPrint& print) {
  common::Library& lib = *lib_;
  uint8_t* buf = buffer();
  std::memset(buf, 0, kBufferSize);
  // The file is read under our own program segment prefix, so that its
  // handle never lands in the table of the program that called us.
  Regs q;
  q.ah = kDosGetPsp;
  m_.interrupt(0x21, q);
  const uint16_t caller_psp = q.bx;
  q = Regs{};
  q.ah = kDosSetPsp;
  q.bx = psp_;
  m_.interrupt(0x21, q);
  size_t n = 0;
  const std::string name = file_name();
  const int h = common::file_open(lib, name.c_str(), 0);
  if (h >= 0) {
    while (n < kMaxFileBytes) {
      const int got = common::file_read(lib, h, at(uint16_t(layout::buffer + n)), uint16_t(kMaxFileBytes - n));
      if (got <= 0) break;
      n += size_t(got);
    }
    common::file_close(lib, h);
  }
  q = Regs{};
  q.ah = kDosSetPsp;
  q.bx = caller_psp;
  m_.interrupt(0x21, q);
  if (h < 0) {
    tables_ = HelpTables{};
    return 0;
  }
  return help_build(tables_, layout_, buf, std::min(n, kMaxFileBytes), print);
}

void Resident::install() {
  common::signature_write(m_.mem, at(layout::service_entry));
  m_.add_native(at(layout::service_entry), [this](Machine&, Regs& r) { service(r); });
  m_.add_native(at(layout::keyboard_entry), [this](Machine&, Regs& r) { keyboard(r); });
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  m_.set_vector(uint8_t(base_ + common::vec::help), at(layout::service_entry));
  old09_ = m_.get_vector(kBiosKeyboardInterrupt);
  m_.set_vector(kBiosKeyboardInterrupt, at(layout::keyboard_entry));
  keyboard_hooked_ = true;
  m_.set_interrupt_flag(saved);
}

// The BIOS keyboard handler gives keypad 5 no key word when it stands for
// no digit, so a module that reads the keyboard through the BIOS would
// never see the help key.  Our link in front of the handler stores the key
// word the library's own translator gives it (0x4C00) in the BIOS buffer;
// a module that keeps the keyboard in its own queue takes the keystroke
// before it ever gets here.
void Resident::keyboard(Regs& r) {
  if (!removed_) {
    const uint8_t scan = m_.in(common::kKeyboardDataPort);
    const bool prefixed = prefix_;
    prefix_ = scan == common::kScanPrefix;
    if (scan == common::kScanKeypad5 && !prefixed) {
      const uint8_t flags = m_.mem.read8(pc::bda::at(pc::bda::shift_flags));
      const bool shifted = (flags & common::shift::shifts) != 0;
      const bool num = (flags & common::shift::num) != 0;
      if (!(flags & (common::shift::ctrl | common::shift::alt)) && shifted == num) {
        Regs k;
        k.ah = kBiosStoreKey;
        k.cx = common::kHelpKey;
        m_.interrupt(0x16, k);
      }
    }
  }
  m_.far_call(old09_, r);
}

uint16_t Resident::read_key(FarPtr key_service) {
  Regs k;
  k.ah = 0;
  // The caller's key service sees the viewer's stack, as it would on the
  // real machine.
  k.ss = seg_;
  k.sp = layout::stack_top;
  if (key_service.is_null())
    m_.interrupt(0x16, k);
  else
    m_.far_call(key_service, k);
  return k.ax;
}

void Resident::service(Regs& r) {
  if (removed_ || busy_) return;
  busy_ = true;
  // A long-running handler: the keyboard and the timer must keep coming.
  m_.sti();
  Regs work = r;
  pc::Fiber fiber([&] { run(work); }, pc::Fiber::kDefaultStack, "KXHELP service");
  try {
    fiber.resume();
  } catch (const pc::FiberUnwind&) {
    // The caller's own fiber is being torn down with the help still up
    // (the machine stops): this object may be gone already, so nothing of
    // it is touched on the way out.
    throw;
  } catch (...) {
    busy_ = false;
    throw;
  }
  busy_ = false;
  // The caller's stack, data segment and frame pointer come back as they
  // were; only the results travel.
  r.es = work.es;
  r.si = work.si;
  r.bx = work.bx;
  r.flags = uint16_t((r.flags & ~pc::flag::CF) | (work.flags & pc::flag::CF));
}

void Resident::run(Regs& r) {
  common::Library& lib = *lib_;
  const int topic = int16_t(r.bx);
  switch (r.ah) {
    case service::reload_and_help:
    case service::help: {
      if (r.ah == service::reload_and_help && r.al == 0) load({});
      const FarPtr keys{r.es, r.di};
      InteractiveHooks hooks;
      hooks.read_key = [this, keys] { return read_key(keys); };
      hooks.reload = [this] { load({}); };
      help_interactive(lib, view(), topic, hooks);
      return;
    }
    case service::lookup: {
      const Topic* t = tables_.find(topic);
      r.es = seg_;
      // An undefined topic answers with carry and the buffer's last byte,
      // which is always zero: an empty text and title.
      const uint16_t empty = uint16_t(layout::buffer + kBufferSize - 1);
      r.si = t ? uint16_t(layout::buffer + t->text) : empty;
      r.bx = t ? uint16_t(layout::buffer + t->title) : empty;
      r.set_carry(t == nullptr);
      return;
    }
    case service::show: help_show_topic(lib, view(), topic); return;
    case service::load: {
      char name[kFileNameMax + 1] = {};
      m_.mem.read_block(FarPtr{r.ds, r.si}, name, kFileNameMax);
      set_file_name(std::string(name, strnlen(name, kFileNameMax)));
      auto print = [this](std::string_view s) {
        common::file_write(*lib_, 1, reinterpret_cast<const uint8_t*>(s.data()), uint16_t(s.size()));
      };
      print(kLoading);
      if (load(print) == 0) {
        print(kFailureStart);
        char text[64];
        std::snprintf(text, sizeof text, kFailureFormat, file_name().c_str());
        print(text);
      }
      return;
    }
    case service::uninstall: uninstall(); return;
    default: return;
  }
}

void Resident::uninstall() {
  const bool saved = m_.interrupts_enabled();
  m_.cli();
  m_.set_vector(uint8_t(base_ + common::vec::help), FarPtr{});
  // Our link leaves the keyboard chain only while nobody has hooked in
  // after us; otherwise it stays, passing everything on.
  bool unhooked = false;
  if (m_.get_vector(kBiosKeyboardInterrupt) == at(layout::keyboard_entry)) {
    m_.set_vector(kBiosKeyboardInterrupt, old09_);
    unhooked = true;
  }
  m_.set_interrupt_flag(saved);
  pc::dos::free_program_memory(m_, psp_);
  // The block is free for the next program: no entry of ours may answer
  // from it any more.
  removed_ = true;
  m_.remove_native(at(layout::service_entry));
  if (unhooked) {
    m_.remove_native(at(layout::keyboard_entry));
    keyboard_hooked_ = false;
  }
  lib_.reset();
}

// The command tail without its blanks, tabs and CR.
std::string file_name_from(const pc::dos::Process& p) {
  std::string name;
  for (char c : p.tail())
    if (c != ' ' && c != '\t' && c != '\r') name.push_back(c);
  return name;
}

}  // namespace

int kxhelp_main(pc::dos::Process& p) {
  Machine& m = p.machine();
  p.set_scratch(p.data(layout::messages));
  const uint8_t base = common::base_vector(m.mem, p.env_segment());
  std::string name = file_name_from(p);
  if (name.empty()) name = kDefaultFileName;
  name.resize(std::min(name.size(), kFileNameMax));

  if (common::module_present(m, uint8_t(base + common::vec::help))) {
    // Already resident: it loads the file named here instead.
    write_file_name(m.mem, p.data(layout::file_name), name);
    Regs r;
    r.ah = service::load;
    r.ds = p.data().seg;
    r.si = layout::file_name;
    m.interrupt(uint8_t(base + common::vec::help), r);
    return 0;
  }

  // Lives as long as this fiber, which DOS parks when the program stays
  // resident and unwinds when the machine stops.
  auto resident = std::make_unique<Resident>(p, base);
  common::Library& lib = resident->lib();
  resident->set_file_name(name);
  const uint16_t cursor = common::cursor_get(lib);
  p.print(kBanner);
  p.print(kBannerSecond);
  p.print(kLoading);
  const int topics = resident->load([&](std::string_view s) { p.print(s); });
  if (topics == 0) {
    p.print(kFailureStart);
    char text[64];
    std::snprintf(text, sizeof text, kFailureFormat, resident->file_name().c_str());
    p.print(text);
    return 1;
  }
  common::cursor_set(lib, cursor);
  resident->install();

  p.stay_resident(kResidentParagraphs, pc::dos::Process::Output::close);
  return 0;  // only reached if DOS refused to keep the program
}

pc::dos::NativeProgram kxhelp_program() {
  return {"KXHELP", "EXE", kProgramParagraphs, [](pc::dos::Process& p) { return kxhelp_main(p); }};
}

}  // namespace kx::help
