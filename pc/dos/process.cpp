// Programs: EXEC, termination, staying resident, and the Process helpers a
// native program uses.  Each program runs on a fiber of its own; EXEC makes
// it the foreground program and returns when it has ended or stays
// resident.  Termination is an exception thrown inside the program's own
// fiber and caught at its entry, so the program's C++ frames unwind
// normally and nothing crosses a fiber switch.
#include "pc/dos/process.h"

#include <algorithm>

#include "pc/dos/dos.h"

namespace pc::dos {

namespace {

// The environment strings of the block at `seg`, through the empty string
// that ends them (that final NUL included).  Empty if there is no end
// within 32 KiB.
std::string env_strings(const Memory& mem, uint16_t seg) {
  std::string out;
  if (seg == 0) return std::string(1, '\0');
  for (uint32_t i = 0; i < 0x8000; ++i) {
    char c = char(mem.read8(FarPtr{seg, uint16_t(i)}));
    out.push_back(c);
    if (c == 0 && (out.size() == 1 || out[out.size() - 2] == 0)) return out;
  }
  return {};
}

}  // namespace

bool Dos::on_program_fiber() const {
  auto it = programs_.find(psp_);
  return it != programs_.end() && it->second.fiber && it->second.fiber.get() == Fiber::current();
}

uint16_t Dos::create_process(const NativeProgram& prog, std::string_view full_name, uint16_t env_source,
                             const uint8_t* tail, size_t tail_len, FarPtr fcb1, FarPtr fcb2, uint16_t parent,
                             uint16_t& psp) {
  Memory& mem = m_.mem;
  std::string env;
  if (env_source == 0xFFFF) {  // the first program: the configured strings
    for (const auto& s : cfg_.environment) {
      env += s;
      env.push_back('\0');
    }
    env.push_back('\0');
    if (env.size() == 1) env = std::string(2, '\0');
  } else {
    env = env_strings(mem, env_source);
    if (env.empty()) return err::bad_environment;
    if (env.size() == 1) env.push_back('\0');  // an empty block is two NULs
  }
  // After the strings: a count word (1) and the program's full name.
  size_t env_bytes = env.size() + 2 + full_name.size() + 1;
  uint16_t env_paras = uint16_t((env_bytes + 15) / 16);
  uint16_t env_seg = 0, largest = 0;
  if (arena_.allocate(env_paras, kOwnerDos, env_seg, largest)) return err::insufficient_memory;
  uint16_t paras = std::max<uint16_t>(prog.paragraphs, 0x50);
  uint16_t seg = 0;
  if (arena_.allocate(paras, kOwnerDos, seg, largest)) {
    if (!prog.min_paragraphs || largest < prog.min_paragraphs ||
        arena_.allocate(paras = largest, kOwnerDos, seg, largest)) {
      arena_.release(env_seg);
      return err::insufficient_memory;
    }
  }
  mem.write_block(FarPtr{env_seg, 0}, env.data(), env.size());
  uint16_t at = uint16_t(env.size());
  mem.write16({env_seg, at}, 1);
  mem.write_string({env_seg, uint16_t(at + 2)}, full_name);

  // The program segment prefix.
  mem.fill({seg, 0}, 0, 0x100);
  mem.write8({seg, psp::int20}, 0xCD);
  mem.write8({seg, psp::int20 + 1}, 0x20);
  mem.write16({seg, psp::mem_top}, uint16_t(seg + paras));
  mem.write_far({seg, psp::int22}, m_.get_vector(0x22));
  mem.write_far({seg, psp::int23}, m_.get_vector(0x23));
  mem.write_far({seg, psp::int24}, m_.get_vector(0x24));
  mem.write16({seg, psp::parent}, parent ? parent : seg);
  mem.fill({seg, psp::jft}, kClosedHandle, kHandlesPerProgram);
  mem.write16({seg, psp::env}, env_seg);
  mem.write16({seg, psp::jft_size}, kHandlesPerProgram);
  mem.write_far({seg, psp::jft_ptr}, {seg, psp::jft});
  mem.write_far({seg, psp::prev_psp}, {0xFFFF, 0xFFFF});
  mem.write8({seg, psp::dispatcher}, 0xCD);
  mem.write8({seg, psp::dispatcher + 1}, 0x21);
  mem.write8({seg, psp::dispatcher + 2}, 0xCB);
  // Blank FCBs unless the caller gave its own.
  for (auto [off, src] : {std::pair{psp::fcb1, fcb1}, std::pair{psp::fcb2, fcb2}}) {
    if (src.is_null()) {
      mem.write8({seg, off}, 0);
      mem.fill({seg, uint16_t(off + 1)}, ' ', 11);
    } else {
      for (uint16_t i = 0; i < 16; ++i) mem.write8({seg, uint16_t(off + i)}, mem.read8(src + i));
    }
  }
  size_t n = std::min<size_t>(tail_len, kTailMax - 1);
  mem.write8({seg, psp::tail}, uint8_t(n));
  mem.write_block(FarPtr{seg, psp::tail + 1}, tail, n);
  mem.write8({seg, uint16_t(psp::tail + 1 + n)}, 0x0D);

  // Inherited handles: the child's table starts as a copy of the parent's.
  if (parent && parent != seg) {
    FarPtr pj = mem.read_far({parent, psp::jft_ptr});
    int pn = std::min<int>(mem.read16({parent, psp::jft_size}), kHandlesPerProgram);
    for (int h = 0; h < pn; ++h) {
      uint8_t s = mem.read8(pj + h);
      if (s == kClosedHandle || s >= sft_.size() || sft_[s].refs <= 0) continue;
      mem.write8({seg, uint16_t(psp::jft + h)}, s);
      ++sft_[s].refs;
    }
  } else {
    // The first program: standard input, output and error on CON, then
    // AUX and PRN.
    const uint8_t std_handles[5] = {0, 0, 0, 1, 2};
    for (int h = 0; h < 5; ++h) {
      mem.write8({seg, uint16_t(psp::jft + h)}, std_handles[h]);
      ++sft_[std_handles[h]].refs;
    }
  }

  arena_.set_owner(env_seg, seg);
  arena_.set_owner(seg, seg);
  arena_.set_name(seg, prog.name);

  ProgramRecord& rec = programs_[seg];
  rec.program = &prog;
  rec.started = next_start_++;
  rec.process = std::make_unique<Process>(*this, seg, prog);
  rec.fiber = std::make_unique<Fiber>([this, seg] { run_program(seg); }, Fiber::kDefaultStack, prog.name);
  psp = seg;
  return 0;
}

void Dos::run_program(uint16_t psp) {
  ProgramRecord& rec = programs_.at(psp);
  ProgramExit how;
  try {
    how.code = uint8_t(rec.program->main(*rec.process));
  } catch (const ProgramExit& e) {
    how = e;
  }
  if (shutting_down_) return;
  finish_process(psp, how.code, how.type);
}

void Dos::finish_process(uint16_t psp, uint8_t code, uint8_t type) {
  Memory& mem = m_.mem;
  m_.set_vector(0x22, mem.read_far({psp, psp::int22}));
  m_.set_vector(0x23, mem.read_far({psp, psp::int23}));
  m_.set_vector(0x24, mem.read_far({psp, psp::int24}));
  close_all_handles(psp);
  uint16_t parent = mem.read16({psp, psp::parent});
  arena_.release_owned(psp);
  return_code_ = uint16_t((type << 8) | code);
  ProgramRecord& rec = programs_.at(psp);
  if (parent != psp) {
    psp_ = parent;
    dta_ = {rec.parent_dta_seg, rec.parent_dta_off};
  }
  scan_pending_ = false;
}

bool Dos::may_stay_resident() const {
  auto it = programs_.find(psp_);
  return it != programs_.end() && on_program_fiber() && m_.foreground() == it->second.fiber.get();
}

void Dos::terminate(uint8_t code, uint8_t type) {
  if (!may_terminate())
    throw MachineError("a program may only end itself from its own fiber");
  throw ProgramExit{code, type};
}

void Dos::stay_resident(uint16_t paragraphs, uint8_t code) {
  if (!may_stay_resident())
    throw MachineError("stay resident outside the foreground program's fiber");
  auto it = programs_.find(psp_);
  uint16_t psp = psp_;
  Memory& mem = m_.mem;
  uint16_t largest = 0;
  paragraphs = std::max<uint16_t>(paragraphs, 6);
  if (arena_.resize(psp, paragraphs, largest) == err::insufficient_memory) arena_.resize(psp, largest, largest);
  mem.write16({psp, psp::mem_top}, uint16_t(psp + paragraphs));
  m_.set_vector(0x22, mem.read_far({psp, psp::int22}));
  m_.set_vector(0x23, mem.read_far({psp, psp::int23}));
  m_.set_vector(0x24, mem.read_far({psp, psp::int24}));
  return_code_ = uint16_t((term::resident << 8) | code);
  it->second.resident = true;
  uint16_t parent = mem.read16({psp, psp::parent});
  if (parent != psp) {
    psp_ = parent;
    dta_ = {it->second.parent_dta_seg, it->second.parent_dta_off};
  }
  scan_pending_ = false;
  // The program leaves DOS and stays suspended right here; a hook that
  // resumes its fiber later comes back out of this call.
  // Coming back, DOS is exactly as deep as it was at the call (INT 21/31
  // raised it, INT 27 did not).
  uint8_t depth = m_.mem.read8(indos_address());
  m_.mem.write8(indos_address(), depth ? uint8_t(depth - 1) : 0);
  m_.park_program();
  m_.mem.write8(indos_address(), depth);
}

uint16_t Dos::exec(std::string_view path, FarPtr params) {
  DosPath p;
  HostDrive* drv = nullptr;
  if (uint16_t e = resolve(path, LastPart::name, p, drv)) return e;
  if (p.parts.empty()) return err::file_not_found;
  // A program file on the drive runs its x86 code; a catalogue name that
  // is no file there runs the native program.
  std::unique_ptr<NativeProgram> file;
  if (uint16_t e = program_file(p, *drv, file); e && e != err::file_not_found) return e;
  const NativeProgram* prog = file ? file.get() : catalogue_.find(p.parts.back());
  if (!prog) {
    // Any other file that exists is no program.
    if (drv->ready() && drv->file_exists(p.parts) == 0) return err::bad_format;
    return err::file_not_found;
  }
  // EXEC is a call of the foreground program: its child becomes the
  // foreground until it ends.
  if (!m_.foreground() || Fiber::current() != m_.foreground()) return err::invalid_function;

  Memory& mem = m_.mem;
  uint16_t env_seg = mem.read16(params);
  FarPtr tail_ptr = mem.read_far(params + 2);
  FarPtr fcb1 = mem.read_far(params + 6);
  FarPtr fcb2 = mem.read_far(params + 10);
  uint8_t tail[kTailMax] = {};
  size_t tail_len = 0;
  if (!tail_ptr.is_null()) {
    tail_len = std::min<size_t>(mem.read8(tail_ptr), kTailMax - 1);
    mem.read_block(tail_ptr + 1, tail, tail_len);
    // The count may run past a CR: DOS copies up to it.
    for (size_t i = 0; i < tail_len; ++i)
      if (tail[i] == 0x0D) tail_len = i;
  }
  if (env_seg == 0) env_seg = mem.read16({psp_, psp::env});

  DosPath full = p;
  full.parts.back() = prog->name + "." + prog->extension;
  uint16_t child = 0;
  if (uint16_t e = create_process(*prog, full.text(), env_seg, tail, tail_len, fcb1, fcb2, psp_, child)) return e;
  ProgramRecord& rec = programs_.at(child);
  rec.file_program = std::move(file);
  rec.parent_dta_seg = dta_.seg;
  rec.parent_dta_off = dta_.off;
  psp_ = child;
  dta_ = {child, psp::tail};
  Fiber* f = rec.fiber.get();

  // The child runs outside DOS.
  uint8_t depth = mem.read8(indos_address());
  mem.write8(indos_address(), depth ? uint8_t(depth - 1) : 0);
  m_.push_program(f);
  mem.write8(indos_address(), uint8_t(mem.read8(indos_address()) + 1));
  if (f->finished()) programs_.erase(child);
  return 0;
}

uint16_t Dos::boot(std::string_view program, std::string_view tail) {
  const NativeProgram* prog = catalogue_.find(program);
  if (!prog) return err::file_not_found;
  std::string full = std::string("C:\\") + prog->name + "." + prog->extension;
  uint16_t psp = 0;
  if (uint16_t e = create_process(*prog, full, 0xFFFF, reinterpret_cast<const uint8_t*>(tail.data()),
                                  tail.size(), {}, {}, 0, psp))
    return e;
  psp_ = psp;
  dta_ = {psp, psp::tail};
  m_.push_program(programs_.at(psp).fiber.get());
  return 0;
}

// --- Process -------------------------------------------------------------

Process::Process(Dos& dos, uint16_t psp, const NativeProgram& program)
    : dos_(dos), psp_(psp), program_(program) {
  // The block EXEC gave (a program file's may be smaller than it asked).
  uint16_t top = uint16_t(dos.m_.mem.read16({psp, psp::mem_top}) - psp);
  scratch_ = {uint16_t(psp + top - kScratchSize / 16), 0};
}

Machine& Process::machine() { return dos_.machine(); }

std::string Process::tail() const {
  const Memory& mem = dos_.m_.mem;
  uint8_t n = std::min<uint8_t>(mem.read8({psp_, psp::tail}), kTailMax - 1);
  std::string s;
  for (uint8_t i = 0; i < n; ++i) {
    char c = char(mem.read8({psp_, uint16_t(psp::tail + 1 + i)}));
    if (c == '\r') break;
    s.push_back(c);
  }
  return s;
}

std::vector<std::string> Process::args() const {
  std::vector<std::string> out;
  std::string cur;
  for (char c : tail()) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

uint16_t Process::env_segment() const { return dos_.m_.mem.read16({psp_, psp::env}); }

std::vector<std::string> Process::environment() const {
  std::vector<std::string> out;
  std::string block = env_strings(dos_.m_.mem, env_segment());
  std::string cur;
  for (char c : block) {
    if (c) {
      cur.push_back(c);
    } else {
      if (cur.empty()) break;
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  return out;
}

std::optional<std::string> Process::getenv(std::string_view name) const {
  for (const auto& s : environment()) {
    size_t eq = s.find('=');
    if (eq != std::string::npos && upper(s.substr(0, eq)) == upper(name)) return s.substr(eq + 1);
  }
  return std::nullopt;
}

Regs Process::int21(Regs r) {
  dos_.m_.interrupt(0x21, r);
  return r;
}

void Process::print(std::string_view text) {
  while (!text.empty()) {
    size_t n = std::min<size_t>(text.size(), kScratchSize);
    dos_.m_.mem.write_block(scratch_, text.data(), n);
    Regs r;
    r.ah = 0x40;
    r.bx = 1;
    r.cx = uint16_t(n);
    r.ds = scratch_.seg;
    r.dx = scratch_.off;
    int21(r);
    text.remove_prefix(n);
  }
}

uint16_t Process::exec(std::string_view name, std::string_view tail, uint16_t env_seg) {
  Memory& mem = dos_.m_.mem;
  FarPtr name_at = scratch_, tail_at = scratch_ + 0x80, block = scratch_ + 0x110, fcbs = scratch_ + 0x120;
  if (name.size() >= 0x80) return err::path_not_found;
  mem.write_string(name_at, name);
  size_t n = std::min<size_t>(tail.size(), kTailMax - 1);
  mem.write8(tail_at, uint8_t(n));
  mem.write_block(tail_at + 1, tail.data(), n);
  mem.write8(tail_at + 1 + int(n), 0x0D);
  mem.fill(fcbs, 0, 32);
  mem.fill(fcbs + 1, ' ', 11);
  mem.fill(fcbs + 17, ' ', 11);
  mem.write16(block, env_seg);
  mem.write_far(block + 2, tail_at);
  mem.write_far(block + 6, fcbs);
  mem.write_far(block + 10, fcbs + 16);
  Regs r;
  r.ax = 0x4B00;
  r.ds = name_at.seg;
  r.dx = name_at.off;
  r.es = block.seg;
  r.bx = block.off;
  r = int21(r);
  return r.carry() ? r.ax : 0;
}

uint16_t Process::block_paragraphs() const {
  return uint16_t(dos_.m_.mem.read16({psp_, psp::mem_top}) - psp_);
}

void Process::stay_resident(uint16_t paragraphs, Output output, const std::function<void()>& last) {
  Regs r;
  r.ah = 0x4A;
  r.es = psp_;
  r.bx = paragraphs;
  int21(r);
  if (output == Output::close) {
    r = Regs{};
    r.ah = 0x3E;
    r.bx = 1;
    int21(r);
  }
  if (last) last();
  r = Regs{};
  r.ax = 0x3100;
  r.dx = paragraphs;
  int21(r);
}

void Process::exit(uint8_t code) {
  Regs r;
  r.ah = 0x4C;
  r.al = code;
  int21(r);
  throw ProgramExit{code, term::normal};  // not reached: DOS ends the program
}

void free_program_memory(Machine& m, uint16_t psp) {
  const uint16_t env = m.mem.read16(FarPtr{psp, psp::env});
  Regs q;
  if (env) {
    q.ah = 0x49;
    q.es = env;
    m.interrupt(0x21, q);
  }
  q = Regs{};
  q.ah = 0x49;
  q.es = psp;
  m.interrupt(0x21, q);
}

}  // namespace pc::dos
