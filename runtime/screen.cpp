// Screen instructions: DISPLAY, ACCEPT, MENU with CHOICE and ENDCHOICE,
// REMOVE, and the runtime's side of the display window (which window, and
// what its system variables say).  The window on the screen is Display's
// (display.h).
#include <algorithm>
#include <cstring>

#include "common/help_topics.h"
#include "common/library.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

using common::Library;

inline constexpr std::size_t kAcceptLimit = 81;
inline constexpr std::size_t kMenuExpandLimit = 160;
inline constexpr std::size_t kMenuExpandMax = 161;  // longer strings are written as they are

// ACCEPT's decoding of escapes in a typed line.
std::string decode_line(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if ((c == '\\' || c == '^') && i + 1 < in.size()) {
      const char n = in[++i];
      const char u = char(common::char_upper(std::uint8_t(n)));
      if (c == '\\') {
        switch (u) {
          case 'R': out.push_back('\r'); break;
          case 'B': out.push_back('\b'); break;
          case 'E': out.push_back('\x1B'); break;
          case 'N': out.push_back('\n'); break;
          default: out.push_back(n);
        }
      } else if (n == '^') {
        out.push_back('^');
      } else if ((u >= 'A' && u <= 'Z') || u == '[' || u == '\\' || u == ']' || u == '_') {
        out.push_back(char(u - 64));
      } else {
        out.push_back(u);
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Menu strings keep runs of spaces as a blank and the run's length.
std::string expand_spaces(std::string_view s) {
  if (s.size() > kMenuExpandMax) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size() && out.size() < kMenuExpandLimit; ++i) {
    if (s[i] == ' ' && i + 1 < s.size() && std::uint8_t(s[i + 1]) >= 2 && std::uint8_t(s[i + 1]) <= 31) {
      out.append(std::uint8_t(s[++i]), ' ');
      continue;
    }
    out.push_back(s[i]);
  }
  if (out.size() > kMenuExpandLimit) out.resize(kMenuExpandLimit);
  return out;
}

}  // namespace

// ---- the display window ----------------------------------------------------------------

bool Runtime::display_shown() const { return display_->shown(); }
bool Runtime::in_dialogue() const { return dialogue_; }

void Runtime::set_dialogue(bool on) { dialogue_ = sched_.dialogue_keys = on; }

Display::Look Runtime::look() const {
  return Display::Look{std::uint16_t(number(sv::DI_SCRN)), std::uint8_t(number(sv::DISPCOL)),
                       std::uint8_t(number(sv::BORDCOL)), border_};
}

void Runtime::screen_reset() {
  display_->reset(std::uint16_t(own_.snow));
  set_dialogue(false);
}

void Runtime::window_redefined(int n) {
  // Window 20 is drawn at once: its rectangle cleared in _DISPCOL on the
  // output segment.
  if (n == kWindows - 1)
    display_->clear(windows_[std::size_t(n)], std::uint16_t(number(sv::DI_SCRN)), std::uint8_t(number(sv::DISPCOL)));
  if (n != current_window()) return;
  display_->forget_window(std::uint8_t(number(sv::DISPCOL)), number(sv::BORDER));
}

void Runtime::display_open(int window) {
  const int n = window < 0 ? current_window() : window;
  display_->open(windows_[std::size_t(n)], look());
}

void Runtime::display_pause() { display_->pause(); }

bool Runtime::display_close(std::uint16_t flags) { return display_->close(flags); }

// ---- DISPLAY and ACCEPT ------------------------------------------------------------------

Pc Runtime::op_display(Pc pc, const std::uint8_t* ip) {
  const image::Operand o = image::decode_value(ip);
  const std::uint8_t k = o.nibble();
  std::uint32_t cur = pc + image::kValueSize;
  std::string scratch, text;
  std::int16_t v = 0;
  const bool numeric = k & kind::numeric;
  if (numeric)
    v = eval_number(k, o.word, cur);
  else
    text = std::string(eval_string(k, o.word, cur, scratch));
  display_open();
  Library& lib = *lib_;
  const common::FormatSettings keep = lib.format;
  lib.format.number_base = std::uint16_t(own_.base);
  lib.format.default_width = std::uint16_t(own_.width);
  if (numeric)
    common::console_printf(lib, "%g", int(v));
  else
    common::console_printf(lib, "%s", text.c_str());
  lib.format = keep;
  WindowRecord& w = windows_[std::size_t(current_window())];
  w.cur_x = display_->console().col;
  w.cur_y = display_->console().row;
  common::cursor_set(lib, w.cur_y, w.cur_x);
  return cur;
}

Pc Runtime::op_accept(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const bool with_length = op == op_byte(Opcode::ACCEPT_LENGTH) || op == op_byte(Opcode::ACCEPT_HIDDEN_LENGTH);
  const bool hidden = op == op_byte(Opcode::ACCEPT_HIDDEN) || op == op_byte(Opcode::ACCEPT_HIDDEN_LENGTH);
  // The variable comes first in both layouts.
  const image::Operand var = image::decode_value(ip);
  const std::uint8_t k = var.nibble();
  std::uint32_t cur = pc + (with_length ? image::kAcceptLengthSize : image::kValueSize);
  const bool target = k & kind::variable;
  const bool numeric = k & kind::numeric;
  bool system = false;
  int n = 0;
  if (target)
    n = numeric ? resolve_number_var(k, var.word, cur, system) : resolve_string_var(k, var.word, cur);
  else if (k & kind::indexed)
    eval_index(cur);
  int limit = int(kAcceptLimit);
  if (with_length) {
    const image::Operand length = image::decode_accept_length(ip).length;
    const int l = eval_number(length.kind, length.word, cur);
    if (l != 0) limit = std::clamp(l, -int(kMaxStringLength), int(kMaxStringLength));
  }
  display_open();
  Library& lib = *lib_;
  lib.keys.password_echo = hidden;
  lib.keys.caret_mode = own_.acc_fla != 0;
  set_dialogue(true);
  const std::uint16_t help_context = lib.keys.help_context;
  lib.keys.help_context = common::help_topic::procedure_input;
  std::vector<std::uint8_t> buf(std::size_t(std::abs(limit)) + 1);
  for (;;) {
    common::console_printf(lib, "%s", prompt_.c_str());
    const int got = common::console_read_line(lib, buf.data(), std::int16_t(limit));
    if (got <= 0) break;
    const std::string_view line(reinterpret_cast<const char*>(buf.data()), std::size_t(got));
    if (numeric) {
      const std::size_t skip = std::min(line.find_first_not_of(' '), line.size());
      const TextNumber t = text_to_number(line.substr(skip));
      if (t.used == 0) continue;  // no number: ask again
      if (target) store_number(1, n, system, t.value);
    } else if (target) {
      store_string(1, n, own_.acc_fla ? std::string_view(decode_line(line)) : line);
    }
    break;
  }
  set_dialogue(false);
  lib.keys.help_context = help_context;
  lib.keys.password_echo = false;
  lib.keys.caret_mode = false;
  WindowRecord& w = windows_[std::size_t(current_window())];
  w.cur_x = display_->console().col;
  w.cur_y = display_->console().row;
  return cur;
}

// ---- MENU, CHOICE, ENDCHOICE, REMOVE ---------------------------------------------------

Pc Runtime::op_menu(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + image::kMenuHeadSize;
  std::int16_t v[image::kMenuOperands];
  for (int i = 0; i < image::kMenuOperands; ++i) {
    const image::Operand o = image::decode_menu_operand(ip, i);
    v[i] = eval_number(o.kind, o.word, cur);
  }
  WindowRecord w;
  w.rows_m1 = std::clamp<std::int16_t>(v[0], 0, 24);
  w.cols_m1 = std::clamp<std::int16_t>(v[1], 0, 79);
  w.left = std::max<std::int16_t>(v[2], 0);
  w.top = std::max<std::int16_t>(v[3], 0);
  w = clip_to_screen(w);
  w.cur_x = w.left;
  w.cur_y = w.top;
  windows_[0] = w;
  const std::uint8_t attr = std::uint8_t(v[4]);
  display_->begin_menu(v[5], attr);
  set_number(sv::BORDCOL, v[6]);
  display_open(0);
  Library& lib = *lib_;
  lib.screen.current_attr = std::uint16_t(attr << 8);
  common::ConsoleWindow& cw = display_->console();
  const int bottom = w.top + w.rows_m1;
  bool first_line = true;
  // Items: value word, kind byte (0x80: starts a line), index operand.
  for (int guard = 0; guard < 4096; ++guard) {
    const image::MenuItem item{code_operand(cur)};
    cur += image::kMenuItemSize;
    if (item.last() || cur > code_len_) break;
    if (item.starts_line()) {
      // Line i of the text is row i of the window.
      if (!first_line && cw.row < bottom) ++cw.row;
      cw.col = w.left;
      first_line = false;
    }
    const std::uint8_t kk = item.value.nibble();
    if (kk & kind::numeric) {
      common::console_printf(lib, "%g", int(eval_number(kk, item.value.word, cur)));
    } else {
      std::string scratch;
      const std::string text = expand_spaces(eval_string(kk, item.value.word, cur, scratch));
      common::console_printf(lib, "%s", text.c_str());
    }
  }
  // The text may have run over the border's cells: draw it last.
  display_->draw_menu_border(w, std::uint8_t(v[6]), border_);
  cw.col = w.left;
  cw.row = w.top;
  windows_[0].cur_x = w.left;
  windows_[0].cur_y = w.top;
  common::console_goto(lib, w.top, w.left);
  return cur;
}

Pc Runtime::op_choice(Pc pc, const std::uint8_t* ip) {
  const image::Choice c = image::decode_choice(ip);
  std::uint32_t cur = pc + image::kChoiceSize;
  const std::int16_t line = eval_number(c.value.nibble(), c.value.word, cur);
  display_->add_choice(Display::Choice{line, std::uint16_t(cur)});
  return c.next;
}

Pc Runtime::op_endchoice(Pc pc, const std::uint8_t* ip) {
  const std::uint8_t remove = image::decode_flag_addr(ip).flags;
  Library& lib = *lib_;
  display_pause();
  const WindowRecord w = clip_to_screen(windows_[0]);
  const common::KeyMode mode = lib.keys.mode;
  const std::uint16_t cursor = common::cursor_get(lib);
  common::key_mode_set(lib, common::KeyMode::Bios);
  const bool choosing = display_->choice_count() > 0;
  if (choosing) set_dialogue(true);
  const int chosen = display_->select(w, std::uint16_t(number(sv::DI_SCRN)),
                                      Display::Bar{own_.bar_col, own_.bar_w, own_.bar_x}, own_.firstch, stop_state_);
  if (choosing) set_dialogue(false);
  common::cursor_set(lib, cursor);
  common::key_mode_set(lib, mode);
  if (chosen == -2) {
    end_reason_ = EndReason::Stop;
    return kNone;
  }
  if (remove) display_close(8);
  return chosen >= 0 ? Pc(display_->choice(chosen).body) : pc + image::kFlagAddrSize;
}

Pc Runtime::op_remove(Pc pc) {
  display_->remove();
  return pc + image::kKindSize;
}

// ---- capture and paint -------------------------------------------------------------------

std::string Runtime::capture_window(int window) {
  if (window < 0 || window >= kWindows) window = 0;
  return display_->capture(windows_[std::size_t(window)], std::uint16_t(number(sv::DI_SCRN)), attr_plane_,
                           number(sv::SAVATTR));
}

void Runtime::paint_window(int window, std::string_view text) {
  if (window < 0 || window >= kWindows) window = 0;
  display_->paint(windows_[std::size_t(window)], std::uint16_t(number(sv::DI_SCRN)), attr_plane_,
                  number(sv::SAVATTR), text);
}

}  // namespace kx::runtime
