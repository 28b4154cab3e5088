// The file instructions: READ, WRITE, CREATE and F_RESET decode their
// operands here and leave the files to RecordFiles (record_files.h); every
// one first waits until DOS is free, so a procedure's file work never
// collides with the foreground program's DOS call.  Also the guard that
// puts the critical-error dialogue behind INT 24 for the file work.
#include <algorithm>
#include <cstring>

#include "common/library.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

using common::Library;

inline constexpr int kFirstCriticalError = 19, kLastCriticalCode = 12, kFailOnInt24 = 83;

}  // namespace

// Every file operation first waits for a free DOS: through the runtime's
// DOS service, which holds the foreground's DOS calls while the flag is set
// and answers DOS's busy flag.  Without the resident program (no service
// behind the vector) the host says whether DOS is busy.
void Runtime::wait_dos_free() {
  const bool in_task = task_ && pc::Fiber::current() == task_.get();
  const std::uint8_t v = std::uint8_t(base_vector_ + common::vec::runtime_dos);
  const bool service = machine_.has_native(machine_.get_vector(v));
  auto busy = [&](bool hold) {
    if (!service) return host_->dos_busy();
    pc::Regs r;
    r.al = hold ? 1 : 0;
    machine_.interrupt(v, r);
    return r.al != 0;
  };
  while (busy(true) && in_task) {
    // A trigger or the event interval that wakes us meanwhile is kept for
    // the event check after this instruction, not lost.
    const std::int16_t reason = yield(1);
    if (reason != 0) event_pending_ = reason;
  }
  if (service) busy(false);
}

bool Runtime::critical_guarded(const std::function<void()>& work) {
  // Everything the guard changes comes back however the work ends (an
  // abandoned dialogue, or a task unwound from inside it).
  struct Scope {
    Runtime& rt;
    Library& lib;
    // The dialogue's checkpoint is ours for the duration; whatever was set
    // before is in force again afterwards.
    common::CheckpointRecord outer;
    bool dialogue, keys;
    Scope(Runtime& r, Library& l)
        : rt(r), lib(l), outer(l.checkpoint), dialogue(r.dialogue_), keys(r.sched_.dialogue_keys) {
      // The dialogue reads the user's keys: no trigger may take them.
      rt.set_dialogue(true);
      lib.dos.critical_code = -1;
      common::break_handlers_install(lib);
    }
    ~Scope() {
      common::break_handlers_restore(lib);
      rt.dialogue_ = dialogue;
      rt.sched_.dialogue_keys = keys;
      const std::uint64_t next_id = lib.checkpoint.next_id;
      lib.checkpoint = outer;
      lib.checkpoint.next_id = next_id;
    }
  };
  Library& lib = *lib_;
  bool abandoned = false;
  {
    Scope scope(*this, lib);
    common::checkpoint_set(lib, [&](int returns) {
      if (returns) {
        abandoned = true;
        return;
      }
      work();
    });
  }
  if (abandoned && lib.dos.critical_code >= 0) {
    // The foreground program gets its bottom line and cursor back.
    common::screen_restore_rect(lib, lib.dos.critical_row, 0, common::kScreenCols - 1, 0, 24);
    common::cursor_set(lib, lib.dos.critical_cursor);
  }
  return !abandoned;
}

// DOS's extended error codes follow the critical-error codes from 19 on
// (write protect 19, drive not ready 21, ...); Ctrl-Break abandons with
// "fail on INT 24" (83).
std::int16_t Runtime::critical_file_error() const {
  const int code = lib_->dos.critical_code;
  return std::int16_t(code >= 0 ? kFirstCriticalError + std::min(code, kLastCriticalCode) : kFailOnInt24);
}

std::string Runtime::full_path(std::string_view name) const {
  const bool absolute = (!name.empty() && name[0] == '\\') || (name.size() > 1 && name[1] == ':');
  std::string p = absolute ? std::string(name) : path_ + std::string(name);
  if (p.size() > kDoPathMax) p.resize(kDoPathMax);
  return p;
}

void Runtime::services_reset() {
  files_->reset();
  common::sound_stop(*lib_);
  beep_ = BeepState{};
}

// READ / WRITE: op k1..k5, w record, w file, w variable, w option, w value;
// index operands in that order.
Pc Runtime::op_record(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const bool reading = op == op_byte(Opcode::READ);
  const image::Record r = image::decode_record(ip);
  std::uint32_t cur = pc + image::kRecordSize;
  std::string s1, s2, s3;
  const std::int16_t record = eval_number(r.record.kind, r.record.word, cur);
  const std::string name = full_path(eval_string(r.file.kind, r.file.word, cur, s1));
  const image::Operand v = r.variable;
  bool system = false;
  int var = -1;
  std::string value;
  if (reading) {
    if (v.variable())
      var = v.numeric() ? resolve_number_var(v.kind, v.word, cur, system) : resolve_string_var(v.kind, v.word, cur);
    else if (v.indexed())
      eval_index(cur);
  } else {
    value = v.numeric() ? number_to_text(eval_number(v.kind, v.word, cur))
                        : std::string(eval_string(v.kind, v.word, cur, s2));
  }
  std::string delimiter;
  std::size_t fixed = 0;
  const image::Operand x = r.value;
  if (r.option == image::kRecordDelimited) {
    if (x.numeric())
      delimiter.assign(1, char(eval_number(x.kind, x.word, cur)));
    else
      delimiter = std::string(eval_string(x.kind, x.word, cur, s3));
  } else if (r.option != 0) {
    fixed = std::size_t(std::clamp<int>(eval_number(x.kind, x.word, cur), 0, int(kMaxFixedLength)));
  } else if (x.indexed()) {
    eval_index(cur);
  }

  wait_dos_free();
  auto fail = [&](int code) {
    if (code) set_number(sv::FILE_ER, std::int16_t(code));
    if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  };
  const RecordFiles::Form form{fixed, delimiter};
  if (!reading) {
    if (const int error = files_->write(name, value, form)) fail(error);
    return cur;
  }
  const RecordFiles::Read got = files_->read(name, record, form);
  if (got.opened) {
    set_number(sv::EOF_, 0);
    set_number(sv::FILE_ER, 0);
  }
  if (got.end) set_number(sv::EOF_, 1);
  if (var >= 0) {
    if (v.numeric()) {
      const std::string_view rec = got.record;
      const std::size_t skip = std::min(rec.find_first_not_of(' '), rec.size());
      store_number(1, var, system, text_to_number(rec.substr(skip)).value);
    } else {
      store_string(1, var, got.record);
    }
  }
  if (!got.ok()) fail(got.error);
  return cur;
}

// CREATE: op f (file kind low, index kind high), w file, w index blocks.
Pc Runtime::op_create(Pc pc, const std::uint8_t* ip) {
  const image::FileIndex o = image::decode_file_index(ip);
  std::uint32_t cur = pc + image::kFileIndexSize;
  std::string scratch;
  const std::string name = full_path(eval_string(o.file.kind, o.file.word, cur, scratch));
  const int blocks = eval_number(o.blocks.kind, o.blocks.word, cur);
  wait_dos_free();
  if (const int error = files_->create(name, blocks)) {
    set_number(sv::FILE_ER, std::int16_t(error));
    if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  }
  return cur;
}

Pc Runtime::op_f_reset(Pc pc, const std::uint8_t* ip) {
  const image::Operand file = image::decode_value(ip);
  std::uint32_t cur = pc + image::kValueSize;
  std::string scratch;
  const std::string name = full_path(eval_string(file.nibble(), file.word, cur, scratch));
  if (files_->remembers(name)) {
    wait_dos_free();
    files_->forget(name);
  }
  set_number(sv::EOF_, 0);
  set_number(sv::FILE_ER, 0);
  if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  return cur;
}

}  // namespace kx::runtime
