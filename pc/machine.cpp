#include "pc/machine.h"

#include <algorithm>
#include <fmt/format.h>

namespace pc {

Machine::Machine() : ports_(0x10000, nullptr) {}

Machine::~Machine() = default;

// --- ports ---------------------------------------------------------------

void Machine::register_ports(uint16_t first, uint16_t count, PortDevice* device) {
  for (uint32_t p = first; p < uint32_t(first) + count; ++p) {
    if (p > 0xFFFF) throw MachineError("port range beyond 0xFFFF");
    if (ports_[p] && ports_[p] != device) throw MachineError(fmt::format("port {:#x} is already owned", p));
  }
  for (uint32_t p = first; p < uint32_t(first) + count; ++p) ports_[p] = device;
}

void Machine::unregister_ports(PortDevice* device) {
  std::replace(ports_.begin(), ports_.end(), device, static_cast<PortDevice*>(nullptr));
}

uint8_t Machine::in(uint16_t port) {
  PortDevice* d = ports_[port];
  uint8_t v = d ? d->port_in(port) : 0xFF;
  spend(kPortAccessCycles);
  return v;
}

void Machine::out(uint16_t port, uint8_t value) {
  if (PortDevice* d = ports_[port]) d->port_out(port, value);
  spend(kPortAccessCycles);
}

uint8_t Machine::in_until(uint16_t port, uint8_t mask, bool set, int max_reads) {
  uint8_t v = 0xFF;
  const uint64_t c = kPortAccessCycles;
  for (int n = 0; n < max_reads;) {
    PortDevice* d = ports_[port];
    v = d ? d->port_in(port) : 0xFF;
    ++n;
    const uint64_t same_until = d ? d->steady_until(port) : kNever;  // an open bus stays 0xFF
    const uint64_t before = activity_;
    spend(c);
    if (((v & mask) != 0) == set) break;
    // Nothing ran during that cycle, so the device is as it was: the reads
    // up to same_until give v again.  Skip those whose cycles end before
    // the next event and the run limit, as the loop would have spent them.
    if (activity_ != before || stop_ || same_until < now_) continue;
    const uint64_t end = std::min(next_due_, limit_);  // a cycle must end before this
    if (end <= now_ + c) continue;
    uint64_t k = std::min((same_until - now_) / c + 1, (end - 1 - now_) / c);
    k = std::min<uint64_t>(k, uint64_t(max_reads - n));
    now_ += k * c;
    n += int(k);
  }
  return v;
}

// --- native entries ------------------------------------------------------

Machine::Native* Machine::find_native_slow(uint32_t lin) {
  CacheLine& line = native_cache_[cache_line(lin)];
  auto it = natives_.find(lin);
  if (it == natives_.end()) return nullptr;
  line.lin = lin;
  line.native = it->second.get();
  return line.native;
}

void Machine::uncache_native(uint32_t lin) {
  CacheLine& line = native_cache_[cache_line(lin)];
  if (line.lin == lin) line = CacheLine{};
}

void Machine::drop_native(std::unique_ptr<Native> n) {
  if (!n) return;
  if (n->pins == 0) return;  // freed here
  n->removed = true;
  retired_.push_back(std::move(n));
}

void Machine::free_retired(Native* n) {
  for (auto it = retired_.begin(); it != retired_.end(); ++it)
    if (it->get() == n) {
      retired_.erase(it);
      return;
    }
}

FarPtr Machine::add_native(FarPtr at, NativeHandler handler, NativeReturn ret) {
  auto n = std::make_unique<Native>();
  n->fn = std::move(handler);
  n->ret = ret;
  n->lin = at.linear();
  uncache_native(n->lin);
  std::unique_ptr<Native>& slot = natives_[n->lin];
  drop_native(std::move(slot));
  slot = std::move(n);
  mark_native(at.linear(), true);
  return at;
}

void Machine::remove_native(FarPtr at) {
  auto it = natives_.find(at.linear());
  if (it == natives_.end()) return;
  uncache_native(at.linear());
  mark_native(at.linear(), false);
  drop_native(std::move(it->second));
  natives_.erase(it);
}

bool Machine::has_native(FarPtr at) const { return natives_.count(at.linear()) != 0; }

void Machine::set_quiet(FarPtr at, QuietCalls quiet) {
  auto it = natives_.find(at.linear());
  if (it == natives_.end()) throw MachineError(fmt::format("no native entry at {:04X}:{:04X}", at.seg, at.off));
  it->second->quiet = std::move(quiet);
}

uint64_t Machine::quiet_calls(FarPtr target, Regs& regs, uint64_t limit) {
  // As call_native goes: a null target and, without a processor, an address
  // with no entry return at once, and so does a bare return.
  if (limit == 0 || target.is_null()) return limit;
  Native* n = find_native(target.linear());
  if (!n) return guest_ ? 0 : limit;
  if (!n->fn) return limit;
  if (!n->quiet.quiet) return 0;
  return std::min(limit, n->quiet.quiet(*this, regs, limit));
}

void Machine::skip_calls(FarPtr target, Regs& regs, uint64_t n) {
  if (n == 0 || target.is_null()) return;
  Native* e = find_native(target.linear());
  if (e && e->fn && e->quiet.skip) e->quiet.skip(*this, regs, n);
}

Machine::NativeReturn Machine::native_return(FarPtr at) const {
  auto it = natives_.find(at.linear());
  return it == natives_.end() ? NativeReturn::iret : it->second->ret;
}

FarPtr Machine::add_firmware_native(NativeHandler handler) {
  if (next_firmware_off_ > 0xFFF0) throw MachineError("firmware entry space exhausted");
  FarPtr at{0xF000, next_firmware_off_};
  next_firmware_off_ += 4;
  return add_native(at, std::move(handler));
}

void Machine::call_native(FarPtr target, Regs& regs, bool as_interrupt) {
  if (target.is_null()) return;
  Native* n = find_native(target.linear());
  if (!n && !guest_) return;
  if (depth_ >= kMaxHandlerNesting)
    throw MachineError(fmt::format("handler nesting deeper than {} at {:04X}:{:04X}", kMaxHandlerNesting,
                                   target.seg, target.off));
  if (!n) {
    // Guest code: it keeps IF as its own flags say, and an interrupt
    // handler's IRET gives back the caller's.
    struct GuestFrame {
      Machine& m;
      bool saved_if;
      bool restore_if;
      ~GuestFrame() {
        --m.depth_;
        if (restore_if) m.if_ = saved_if;
      }
    } frame{*this, if_, as_interrupt};
    ++depth_;
    guest_->call(target, regs, as_interrupt);
    return;
  }
  if (!n->fn) return;  // a bare return: IF would come back as it is now
  struct Frame {
    Machine& m;
    Native* n;
    bool saved_if;
    bool restore_if;
    ~Frame() {
      --m.depth_;
      if (restore_if) m.if_ = saved_if;
      if (--n->pins == 0 && n->removed) m.free_retired(n);
    }
  } frame{*this, n, if_, as_interrupt};
  ++n->pins;
  ++depth_;
  if (as_interrupt) if_ = false;
  n->fn(*this, regs);
}

void Machine::interrupt(uint8_t n, Regs& regs) {
  call_native(get_vector(n), regs, true);
  // INT and IRET take time like any instruction, so a loop that polls a
  // software service moves the clock on; and IRET may have set IF again:
  // whatever became pending is taken now.
  spend(kSoftwareInterruptCycles);
}

void Machine::far_call(FarPtr target, Regs& regs) { call_native(target, regs, false); }

void Machine::deliver() {
  ++activity_;
  do {
    uint8_t vector = pic_->inta();
    Regs r;
    call_native(get_vector(vector), r, true);
  } while (if_ && intr());
}

// --- time ----------------------------------------------------------------

uint64_t Machine::schedule(uint64_t at, EventFn fn) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = uint32_t(slots_.size());
    slots_.emplace_back();
  }
  EventSlot& s = slots_[slot];
  s.fn = std::move(fn);
  s.live = true;
  uint64_t when = std::max(at, now_);
  heap_.push_back(Event{when, next_seq_++, slot, s.gen});
  std::push_heap(heap_.begin(), heap_.end(), std::greater<Event>());
  next_due_ = std::min(next_due_, when);
  return (uint64_t(s.gen) << 32) | slot;
}

void Machine::release_slot(uint32_t slot) {
  EventSlot& s = slots_[slot];
  s.live = false;
  s.fn = nullptr;
  ++s.gen;
  free_slots_.push_back(slot);
}

void Machine::cancel(uint64_t id) {
  uint32_t slot = uint32_t(id);
  uint32_t gen = uint32_t(id >> 32);
  if (slot < slots_.size() && slots_[slot].live && slots_[slot].gen == gen) release_slot(slot);
}

int Machine::add_slot(SlotFn fn, void* ctx) {
  slots_fixed_.push_back(FixedSlot{fn, ctx});
  return int(slots_fixed_.size() - 1);
}

void Machine::arm_slot(int slot, uint64_t at) {
  FixedSlot& f = slots_fixed_[size_t(slot)];
  const bool was_first = first_fixed_ == slot;
  f.at = std::max(at, now_);
  f.seq = next_seq_++;
  f.armed = true;
  next_due_ = std::min(next_due_, f.at);
  // The others keep their order: the newly armed slot is either the first
  // or behind the one that was (its sequence is the newest).
  if (was_first) {
    find_first_fixed();
  } else if (first_fixed_ < 0 || f.at < slots_fixed_[size_t(first_fixed_)].at) {
    first_fixed_ = slot;
  }
}

void Machine::disarm_slot(int slot) {
  slots_fixed_[size_t(slot)].armed = false;
  if (first_fixed_ == slot) find_first_fixed();
}

void Machine::find_first_fixed() {
  int best = -1;
  for (size_t i = 0; i < slots_fixed_.size(); ++i) {
    const FixedSlot& f = slots_fixed_[i];
    if (!f.armed) continue;
    if (best < 0) {
      best = int(i);
      continue;
    }
    const FixedSlot& b = slots_fixed_[size_t(best)];
    if (f.at < b.at || (f.at == b.at && f.seq < b.seq)) best = int(i);
  }
  first_fixed_ = best;
}

uint64_t Machine::next_event_time() const {
  while (!heap_.empty() && !event_live(heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<Event>());
    heap_.pop_back();
  }
  uint64_t t = heap_.empty() ? kNever : heap_.front().at;
  if (int f = first_fixed(); f >= 0) t = std::min(t, slots_fixed_[size_t(f)].at);
  return t;
}

uint64_t Machine::next_event_time_except(int slot) const {
  while (!heap_.empty() && !event_live(heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<Event>());
    heap_.pop_back();
  }
  uint64_t t = heap_.empty() ? kNever : heap_.front().at;
  for (size_t i = 0; i < slots_fixed_.size(); ++i)
    if (int(i) != slot && slots_fixed_[i].armed) t = std::min(t, slots_fixed_[i].at);
  return t;
}

void Machine::ticks_passed(uint64_t last_at, uint64_t n) {
  if (last_at > now_) now_ = last_at;
  ++activity_;
  quiet_passed_ += n;
  update_next_due();
}

void Machine::update_next_due() {
  next_due_ = heap_.empty() ? kNever : heap_.front().at;
  if (first_fixed_ >= 0) next_due_ = std::min(next_due_, slots_fixed_[size_t(first_fixed_)].at);
}

void Machine::advance_to(uint64_t t) {
  for (;;) {
    // The earliest of the queue's head and the fixed slots, by time and then
    // by the order in which they were scheduled or armed.
    int f = first_fixed();
    bool heap_due = !heap_.empty() && heap_.front().at <= t;
    bool fixed_due = f >= 0 && slots_fixed_[size_t(f)].at <= t;
    if (heap_due && fixed_due) {
      const Event& e = heap_.front();
      const FixedSlot& fs = slots_fixed_[size_t(f)];
      if (fs.at < e.at || (fs.at == e.at && fs.seq < e.seq)) heap_due = false;
    }
    if (heap_due) {
      Event e = heap_.front();
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<Event>());
      heap_.pop_back();
      if (!event_live(e)) continue;
      EventFn fn = std::move(slots_[e.slot].fn);
      release_slot(e.slot);
      ++activity_;
      if (e.at > now_) now_ = e.at;
      fn();
    } else if (fixed_due) {
      FixedSlot& fs = slots_fixed_[size_t(f)];
      fs.armed = false;
      find_first_fixed();
      ++activity_;
      if (fs.at > now_) now_ = fs.at;
      fs.fn(fs.ctx);
    } else {
      break;
    }
  }
  if (t > now_) now_ = t;
  update_next_due();
}

void Machine::reset() {
  heap_.clear();
  slots_.clear();
  free_slots_.clear();
  for (FixedSlot& f : slots_fixed_) f.armed = false;
  first_fixed_ = -1;
  next_due_ = kNever;
  for (auto& [lin, n] : natives_) drop_native(std::move(n));
  natives_.clear();
  native_cache_.fill(CacheLine{});
  std::fill(native_bits_.begin(), native_bits_.end(), 0);
  next_firmware_off_ = 0x1000;
  programs_.clear();
  if_ = true;
  depth_ = 0;
  delivering_ = false;
  stop_ = false;
}

bool Machine::on_foreground() const {
  Fiber* cur = Fiber::current();
  return cur && !programs_.empty() && cur == programs_.back();
}

bool Machine::driver_reachable() const {
  // The running code is the foreground program, or a fiber resumed (at any
  // depth) from inside it -- a resident module's background task switched
  // in by an interrupt hook -- and the foreground itself was resumed by the
  // driver's run_until on the host stack.
  Fiber* fg = foreground();
  if (!fg || fg->resumer() != nullptr) return false;
  for (Fiber* f = Fiber::current(); f; f = f->resumer())
    if (f == fg) return true;
  return false;
}

void Machine::idle() {
  uint64_t next = next_event_time();
  if (driver_reachable()) {
    if (stop_ || next > limit_) {
      if (!stop_ && limit_ > now_) now_ = limit_;
      Fiber::yield_to_root();
      return;
    }
  } else if (next == kNever) {
    throw MachineError("idle with no device event pending");
  } else if (next > limit_ + kUnreachableWaitLimit) {
    // Code the driver cannot suspend (called on the host stack, or from a
    // fiber outside the foreground program) has waited for an hour of
    // virtual time: it would wait for ever.
    throw MachineError("waiting outside the foreground program for an hour of virtual time");
  }
  advance_to(next);
  safe_point();
}

// --- programs ------------------------------------------------------------

void Machine::push_program(Fiber* f) {
  bool from_foreground = on_foreground();
  programs_.push_back(f);
  if (from_foreground) Fiber::yield();
}

void Machine::park_program() {
  if (!on_foreground()) throw MachineError("park_program outside the foreground program");
  programs_.pop_back();
  Fiber::yield();
}

void Machine::run_until(uint64_t limit) {
  if (driver_reachable()) throw MachineError("run_until called from inside the machine");
  limit_ = limit;
  stop_ = false;
  while (!stop_ && now_ < limit_) {
    if (Fiber* top = foreground()) {
      if (!top->finished()) top->resume();
      if (top->finished() && !programs_.empty() && programs_.back() == top) programs_.pop_back();
      continue;
    }
    advance_to(std::min(next_event_time(), limit_));
    safe_point();
  }
}

}  // namespace pc

namespace pc {

void Machine::unsupported(uint8_t vector, uint8_t function, int sub, Regs& regs) {
  regs.ax = 1;
  regs.set_carry(true);
  const uint32_t key = (uint32_t(vector) << 17) | (uint32_t(function) << 9) | (sub >= 0 ? 0x100u | uint8_t(sub) : 0u);
  // Bounded, so a program that tries every function cannot fill the host's
  // memory with notes.
  if (log_.size() >= kMaxLogLines || !unsupported_seen_.insert(key).second) return;
  std::string line = sub >= 0 ? fmt::format("INT {:02X} function {:02X}h subfunction {:02X}h is not supported", vector,
                                            function, uint8_t(sub))
                              : fmt::format("INT {:02X} function {:02X}h is not supported", vector, function);
  if (log_.size() + 1 == kMaxLogLines) line = "further functions that are not supported are not logged";
  log_.push_back(line);
  if (on_log) on_log(log_.back());
}

}  // namespace pc
