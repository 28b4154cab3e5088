// Kernel start-up, the vectors DOS owns, the InDOS flag, critical errors,
// the date.
#include "pc/dos/dos.h"

#include <algorithm>
#include <ctime>

#include "pc/dos/process.h"

namespace pc::dos {

namespace {

// 1980-01-01 was a Tuesday.
constexpr int kEpochWeekday = 2;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int month_days(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}
long days_from_date(int y, int m, int d) {
  long n = 0;
  for (int yy = 1980; yy < y; ++yy) n += leap(yy) ? 366 : 365;
  for (int mm = 1; mm < m; ++mm) n += month_days(y, mm);
  return n + d - 1;
}

}  // namespace

InDosScope::InDosScope(Dos& d) : dos(d) {
  FarPtr p = dos.indos_address();
  dos.m_.mem.write8(p, uint8_t(dos.m_.mem.read8(p) + 1));
}
InDosScope::~InDosScope() {
  if (inside) leave();
}
void InDosScope::leave() {
  FarPtr p = dos.indos_address();
  uint8_t v = dos.m_.mem.read8(p);
  if (v) dos.m_.mem.write8(p, uint8_t(v - 1));
  inside = false;
}
void InDosScope::reenter() {
  FarPtr p = dos.indos_address();
  dos.m_.mem.write8(p, uint8_t(dos.m_.mem.read8(p) + 1));
  inside = true;
}

Dos::Dos(Machine& m, DosConfig cfg)
    : m_(m), cfg_(std::move(cfg)), arena_(m.mem, kFirstMcb, kArenaEnd), sft_(kSystemFiles) {
  drives_[0] = std::make_unique<HostDrive>(cfg_.floppy_a);
  drives_[1] = std::make_unique<HostDrive>(cfg_.floppy_b);
  drives_[2] = std::make_unique<HostDrive>(cfg_.drive_c, true);
  for (int d = 0; d < 3; ++d) drives_[size_t(d)]->set_limit(cfg_.drive_limit);
  sft_[0].kind = OpenFile::Kind::con;
  sft_[1].kind = OpenFile::Kind::aux;
  sft_[2].kind = OpenFile::Kind::prn;
  for (int i = 0; i < 3; ++i) sft_[size_t(i)].refs = 1;  // never closed

  if (cfg_.year == 0) {
    time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    cfg_.year = tm.tm_year + 1900;
    cfg_.month = tm.tm_mon + 1;
    cfg_.day = tm.tm_mday;
  }
  if (!set_date(cfg_.year, cfg_.month, cfg_.day)) set_date(1980, 1, 1);

  // The kernel segment: flags programs may read, device headers handed to
  // the critical-error handler, the word before the list of lists that
  // holds the first memory control block.
  Memory& mem = m_.mem;
  mem.fill({kKernelSeg, 0}, 0, 0x200);
  mem.write16({kKernelSeg, uint16_t(kListOfListsOff - 2)}, kFirstMcb);
  auto device_header = [&](uint16_t off, uint16_t attributes, std::string_view name) {
    mem.write32(FarPtr{kKernelSeg, off}.linear(), 0xFFFFFFFF);
    mem.write16({kKernelSeg, uint16_t(off + 4)}, attributes);
    for (size_t i = 0; i < 8; ++i)
      mem.write8({kKernelSeg, uint16_t(off + 10 + i)}, i < name.size() ? uint8_t(name[i]) : ' ');
  };
  device_header(kConDeviceOff, 0x8013, "CON");
  device_header(kDiskDeviceOff, 0x0000, "\003");

  uint16_t entry = 0;
  auto install = [&](uint8_t vec, NativeHandler h) {
    FarPtr at{kKernelSeg, entry};
    entry = uint16_t(entry + 4);
    m_.set_vector(vec, m_.add_native(at, std::move(h)));
  };
  install(0x21, [this](Machine&, Regs& r) { int21(r); });
  // Refused like their INT 21 forms when no program of its own is running.
  auto refuse = [](Regs& r) {
    r.ax = err::invalid_function;
    r.set_carry(true);
  };
  install(0x20, [this, refuse](Machine&, Regs& r) {
    if (!may_terminate()) return refuse(r);
    terminate(0, term::normal);
  });
  install(0x27, [this, refuse](Machine&, Regs& r) {
    if (!may_stay_resident()) return refuse(r);
    stay_resident(uint16_t((uint32_t(r.dx) + 15) / 16), 0);
  });
  install(0x22, Machine::bare_return());
  // Default Ctrl-C handler: end the program (carry set on return).
  install(0x23, [](Machine&, Regs& r) { r.set_carry(true); });
  // Default critical-error handler: abort.
  install(0x24, [](Machine&, Regs& r) { r.al = crit::abort; });
  // The idle call of programs that wait: the machine idles to its next
  // event, as the BIOS keyboard test does with an empty buffer.
  install(0x28, [](Machine& mm, Regs&) {
    mm.sti();
    if (mm.next_event_time() != kNever) mm.idle();
  });
  idle_entry_ = m_.get_vector(0x28);
  // The multiplex interrupt: no resident extension answers, so every
  // installation check (AL = 0) reads "not installed, may be installed".
  install(0x2F, [](Machine& mm, Regs& r) {
    if (r.al == 0x00) return;
    mm.unsupported(0x2F, r.ah, r.al, r);
  });
  // The BIOS's Ctrl-Break: the next console check sees a Ctrl-C.
  install(0x1B, [this](Machine&, Regs&) { break_pending_ = true; });
  // The processor's faults, when the program has not taken them: the
  // program ends with a message.
  install(0x00, [this](Machine&, Regs&) { fault("Divide overflow"); });
  install(0x06, [this](Machine&, Regs&) { fault("Invalid instruction"); });
  // The far routine 38 hands out for upper-casing characters past 0x7F:
  // code page 437 with the United States' rules leaves them as they are.
  case_map_ = m_.add_native({kKernelSeg, entry}, Machine::bare_return(), Machine::NativeReturn::retf);
}

Dos::~Dos() { shutdown(); }

void Dos::shutdown() {
  shutting_down_ = true;
  // Destroying a suspended fiber unwinds it; the youngest go first, as
  // their frames sit on top of their parents' calls.
  while (!programs_.empty()) {
    auto it = std::prev(programs_.end());
    std::unique_ptr<Fiber> f = std::move(it->second.fiber);
    f.reset();
    programs_.erase(it);
  }
}

// A resident program that removed itself freed its block but its fiber
// stays parked where it last yielded: it is in memory no longer.
bool Dos::in_memory(uint16_t psp, const ProgramRecord& rec) const {
  if (!rec.fiber || rec.fiber->finished()) return false;
  if (!rec.resident) return true;
  for (const ArenaBlock& b : arena_.blocks())
    if (b.segment() == psp) return b.owner == psp;
  return false;
}

std::vector<uint16_t> Dos::live_programs() const {
  std::vector<uint16_t> out;
  for (const auto& [psp, rec] : programs_)
    if (in_memory(psp, rec)) out.push_back(psp);
  return out;
}

std::vector<uint16_t> Dos::resident_programs() const {
  std::vector<std::pair<uint64_t, uint16_t>> v;
  for (const auto& [psp, rec] : programs_)
    if (rec.resident && in_memory(psp, rec)) v.emplace_back(rec.started, psp);
  std::sort(v.begin(), v.end());
  std::vector<uint16_t> out;
  for (auto& [t, psp] : v) out.push_back(psp);
  return out;
}

const NativeProgram* Dos::program_of(uint16_t psp) const {
  auto it = programs_.find(psp);
  return it == programs_.end() ? nullptr : it->second.program;
}

uint8_t Dos::critical(int drive, uint8_t code, bool write, uint8_t area) {
  // The handler may ask 59 what went wrong: the critical codes follow the
  // write-protect error in the table of extended errors.
  last_error_ = uint16_t(err::write_protect + code);
  Regs r;
  r.ah = uint8_t(area | (write ? crit::ah_write : 0) | crit::ah_fail_ok | crit::ah_retry_ok);
  r.al = uint8_t(drive);
  r.di = code;
  r.bp = kKernelSeg;
  r.si = kDiskDeviceOff;
  // DOS leaves itself while the handler runs: InDOS down, ErrorMode up, so
  // the handler may use the console functions.
  // The handler may also never come back (a module abandons to its
  // checkpoint from inside it): the guard puts both flags back either way,
  // so the DOS call that unwinds leaves InDOS as it found it.
  struct HandlerScope {
    Dos& dos;
    uint8_t saved;
    HandlerScope(Dos& d) : dos(d), saved(d.m_.mem.read8(d.indos_address())) {
      dos.m_.mem.write8(dos.indos_address(), 0);
      dos.m_.mem.write8({kKernelSeg, kErrorModeOff}, 1);
    }
    ~HandlerScope() {
      dos.m_.mem.write8({kKernelSeg, kErrorModeOff}, 0);
      dos.m_.mem.write8(dos.indos_address(), saved);
    }
  };
  {
    HandlerScope scope(*this);
    m_.interrupt(0x24, r);
  }
  uint8_t answer = r.al;
  if (answer == crit::ignore || answer > crit::fail) answer = crit::fail;  // ignore is never offered
  if (answer == crit::abort) {
    if (on_program_fiber()) terminate(0, term::critical);
    answer = crit::fail;  // nothing to abort from here
  }
  return answer;
}

void Dos::get_date(int& y, int& mo, int& d, int& dow) {
  // The BIOS raises its midnight flag when the tick count wraps; DOS takes
  // it and moves the date on.
  FarPtr mid = bda::at(bda::midnight_flag);
  if (m_.mem.read8(mid)) {
    m_.mem.write8(mid, 0);
    ++days_;
  }
  long n = days_;
  dow = int((n + kEpochWeekday) % 7);
  y = 1980;
  while (n >= (leap(y) ? 366 : 365)) {
    n -= leap(y) ? 366 : 365;
    ++y;
  }
  mo = 1;
  while (n >= month_days(y, mo)) {
    n -= month_days(y, mo);
    ++mo;
  }
  d = int(n) + 1;
}

void Dos::country_info(FarPtr b) {
  Memory& mem = m_.mem;
  mem.fill(b, 0, 34);
  mem.write16(b, 0);  // month, day, year
  mem.write_string(b + 0x02, "$");
  mem.write_string(b + 0x07, ",");  // thousands
  mem.write_string(b + 0x09, ".");  // decimals
  mem.write_string(b + 0x0B, "-");  // date
  mem.write_string(b + 0x0D, ":");  // time
  mem.write8(b + 0x0F, 0);          // the symbol before the amount, no blank
  mem.write8(b + 0x10, 2);          // digits after the decimal point
  mem.write8(b + 0x11, 0);          // a 12-hour clock
  mem.write_far(b + 0x12, case_map_);
  mem.write_string(b + 0x16, ",");  // between the items of a list
}

// The time of day is the BIOS tick count (kTickCycles timer cycles a tick).
uint64_t Dos::hundredths_since_midnight() const {
  const uint64_t ticks = m_.mem.read32(bda::at(bda::tick_count).linear());
  return ticks * kTickCycles * 100 / kPitHz;
}

void Dos::set_hundredths_since_midnight(uint64_t hundredths) {
  m_.mem.write32(bda::at(bda::tick_count).linear(), uint32_t(hundredths * kPitHz / (kTickCycles * 100)));
}

bool Dos::set_date(int y, int mo, int d) {
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > month_days(y, mo)) return false;
  days_ = days_from_date(y, mo, d);
  return true;
}

}  // namespace pc::dos
