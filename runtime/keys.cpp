// Key output and input: TYPE and HIT through the typing queue (typing.h),
// the keyboard interrupt (the hot keys, then the event engine's triggers
// and key lists), PERMIT/PREVENT, and the conversions between key text and
// raw scan codes.
#include <algorithm>
#include <cstring>

#include "common/library.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "keymap/us.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {
// The make code of the key that types each character 0-127, from the
// layout: its own key, the letter key (with Ctrl) for 1-26, Del for 127;
// none for 0 and 28-31.
constexpr std::uint8_t kScanDel = 0x53;
constexpr std::array<std::uint8_t, 128> make_char_scan() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 1; c < 128; ++c) t[std::size_t(c)] = keymap::stroke_of(char(c)).code;
  for (int c = 1; c <= 26; ++c)
    if (!t[std::size_t(c)]) t[std::size_t(c)] = keymap::stroke_of(char('a' + c - 1)).code;
  t[127] = kScanDel;
  return t;
}
constexpr auto kCharScan = make_char_scan();
static_assert(kCharScan['a'] == 0x1E && kCharScan['A'] == 0x1E && kCharScan[1] == 0x1E && kCharScan[13] == 0x1C &&
              kCharScan[28] == 0);

// Raw make codes 0x00-0x54 to characters (letters upper case, no Shift).
constexpr std::array<std::uint8_t, 0x55> make_scan_char() {
  std::array<std::uint8_t, 0x55> t{};
  auto put = [&t](std::uint8_t at, const char* s) {
    for (int i = 0; s[i]; ++i) t[std::size_t(at + i)] = std::uint8_t(s[i]);
  };
  put(0x02, "1234567890-=");
  t[0x0F] = 9;
  put(0x10, "QWERTYUIOP[]");
  t[0x1C] = 0x0D;
  put(0x1E, "ASDFGHJKL;'#");
  t[0x2B] = '\\';
  put(0x2C, "ZXCVBNM,./");
  t[0x37] = '*';
  t[0x39] = ' ';
  t[0x4A] = '-';
  t[0x4E] = '+';
  return t;
}
constexpr auto kScanChar = make_scan_char();

// Characters 128-254 have no key of their own: they go in with scan code 0.
std::uint8_t char_to_scan(std::uint8_t c) { return c < 128 ? kCharScan[c] : 0; }
}  // namespace

// ---- TYPE and HIT -----------------------------------------------------------------------

Pc Runtime::op_type(Pc pc, const std::uint8_t* ip, bool hit) {
  const image::Operand o = image::decode_value(ip);
  const std::uint8_t k = o.nibble();
  std::uint32_t cur = pc + image::kValueSize;
  std::string scratch, text;
  if (k & kind::numeric) {
    const std::int16_t v = eval_number(k, o.word, cur);
    text = hit ? std::string(1, char(std::uint8_t(v))) : number_to_text(v);
  } else {
    text = std::string(eval_string(k, o.word, cur, scratch));
  }
  display_pause();
  auto finished = [&] {
    typing_state_ = 0;
    typing_resume_ = 0;
    // An event action's typing drained the queue that the main line's
    // TYPE was waiting for: that one counts as drained too.  Only a queue
    // that really is empty counts (an empty string, or a wait ended by
    // time, leaves the main line's keys still going).
    if (typing_.finished() && event_level_ >= 0 && std::size_t(event_level_) < frame_base_.size()) {
      const int at = frame_base_[std::size_t(event_level_)] + 2;
      if (at >= 0 && at < kReturnStackSize && rstack_[std::size_t(at)] == 2) rstack_[std::size_t(at)] = 4;
    }
    return Pc(cur);
  };
  for (;;) {
    if (typing_state_ == 2) {
      const std::int16_t r = yield(std::nullopt, true);
      if (r == kWakeDrained || r == kWakeTime) {
        typing_state_ = 0;
        if (typing_resume_ == 0) return finished();
        continue;
      }
      event_pending_ = r;
      return pc;
    }
    if (typing_state_ == 3 || typing_state_ == 4) {
      typing_state_ = 0;
      if (typing_resume_ == 0) return finished();
      continue;
    }
    // Build the next chunk from the resume offset.
    std::array<std::uint16_t, kTypingChunk> keys{};
    int n = 0;
    std::size_t i = std::min<std::size_t>(typing_resume_, text.size());
    while (i < text.size() && n < kTypingChunk) {
      const std::uint8_t c = std::uint8_t(text[i]);
      if (hit) {
        keys[std::size_t(n++)] = std::uint16_t((c << 8) | 0xFF);
        ++i;
      } else if (c == 0xFF) {
        if (i + 1 < text.size()) keys[std::size_t(n++)] = std::uint16_t(std::uint8_t(text[i + 1]) << 8);
        i += 2;
      } else {
        keys[std::size_t(n++)] = std::uint16_t((char_to_scan(c) << 8) | c);
        ++i;
      }
    }
    if (n == 0) return finished();
    typing_state_ = 1;
    if (hit && number(sv::DELAY) == 0) set_number(sv::DELAY, 1);
    const TypingQueue::Offer o =
        typing_.offer(keys.data(), n, number(sv::DELAY), own_.wait_mt != 0, own_.clk_rat);
    if (o == TypingQueue::Offer::NoRoom) {
      const std::int16_t r = yield(std::nullopt, true);
      if (r == kWakeDrained || r == kWakeTime) continue;
      event_pending_ = r;
      return pc;
    }
    typing_resume_ = i < text.size() ? std::uint16_t(i) : 0;
    if (o == TypingQueue::Offer::Done) {
      typing_state_ = 0;
      if (typing_resume_ == 0) return finished();
      continue;
    }
    typing_state_ = 2;
  }
}

// ---- the keyboard interrupt --------------------------------------------------------------

bool Runtime::keyboard_interrupt(std::uint8_t scan, std::uint16_t key) {
  Scheduler& e = sched_;
  if (hotkey_menu_) {
    // The file-menu combination: armed while held, fires when let go.
    const std::uint16_t sh = lib_->keys.shift & 0x0F;
    if (sh == kFileMenuKeys) {
      e.menu_armed = true;
      return false;
    }
    if (e.menu_armed) {
      if ((sh & kFileMenuKeys) == 0) {
        stop_state_ = 1;
        e.menu_armed = false;
      }
      return false;
    }
  }
  if (e.dialogue_keys || scan == 0xE0) return false;
  if (!(scan & 0x80) && events_.offer_hit(scan, lib_->keys.shift, lib_->keys.extended, lib_->keys.last_key))
    return true;
  if (key == 0) return false;
  if (events_.offer_key(key)) return true;
  return events_.lists_consume(key, heap_value(strs_[kKeyListChars]), heap_value(strs_[kKeyListScans]));
}

// ---- PERMIT and PREVENT ---------------------------------------------------------------------

Pc Runtime::op_permit(Pc pc, const std::uint8_t* ip, bool permit) {
  const image::Operand o = image::decode_value(ip);
  std::uint32_t cur = pc + image::kValueSize;
  std::string scratch;
  const std::string s(eval_string(o.nibble(), o.word, cur, scratch));
  std::string chars, scans;
  auto room = [&] { return chars.size() + scans.size() < std::size_t(kKeyListMax); };
  for (std::size_t i = 0; i < s.size() && room();) {
    const std::uint8_t c = std::uint8_t(s[i]);
    if (c == 0xFF) {
      if (i + 1 < s.size()) scans.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    chars.push_back(char(c));
    if (i + 3 < s.size() && s[i + 1] == '.' && s[i + 2] == '.') {
      for (int x = c + 1; x <= std::uint8_t(s[i + 3]) && room(); ++x) chars.push_back(char(x));
      i += 4;
    } else {
      ++i;
    }
  }
  store_string(1, kKeyListChars, chars);
  store_string(1, kKeyListScans, scans);
  events_.set_key_lists(permit ? EventEngine::ListMode::Permit : EventEngine::ListMode::Prevent,
                        int(chars.size()), int(scans.size()));
  return cur;
}

// ---- ASC_SCAN and SCAN_ASC -------------------------------------------------------------------

namespace {
void add_key(std::string& out, std::uint8_t shift, std::uint8_t code) {
  // A character without a key (28-31, 128-254) gives nothing: a zero code
  // would end the string there and lose the keys after it.
  if (code == 0) return;
  if (shift) out.push_back(char(shift));
  out.push_back(char(code));
  if (shift) out.push_back(char(shift | 0x80));
}
constexpr std::uint8_t kCtrl = keymap::scan::ctrl, kLShift = keymap::scan::left_shift, kAlt = keymap::scan::alt;
}  // namespace

Pc Runtime::op_asc_scan(Pc pc, const std::uint8_t* ip) {
  const image::Pair p = image::decode_pair(ip);
  std::uint32_t cur = pc + image::kPairSize;
  const int target = resolve_string_var(p.first.kind, p.first.word, cur);
  std::string scratch;
  const std::string src(eval_string(p.second.kind, p.second.word, cur, scratch));
  std::string out;
  for (std::size_t i = 0; i < src.size();) {
    const std::uint8_t c = std::uint8_t(src[i]);
    if (c != 0xFF) {
      std::uint8_t shift = 0;
      if (c >= 1 && c <= 31 && c != 8 && c != 9 && c != 13)
        shift = kCtrl;
      else if ((c >= 33 && c <= 38) || (c >= 40 && c <= 43) || (c >= 58 && c <= 90 && c != 59 && c != 61) ||
               c == 94 || c == 95 || (c >= 123 && c <= 127))
        shift = kLShift;
      add_key(out, shift, char_to_scan(c));
      ++i;
      continue;
    }
    if (i + 1 >= src.size()) break;  // a lone 0xFF at the end gives nothing
    const std::uint8_t s = std::uint8_t(src[i + 1]);
    if ((s == 'a' || s == 's' || s == 'c' || s == 'f') && i + 2 < src.size() && src[i + 2] >= '0' &&
        src[i + 2] <= '9') {
      const int n = src[i + 2] == '0' ? 10 : src[i + 2] - '0';
      const std::uint8_t shift = s == 'a' ? kAlt : s == 's' ? kLShift : s == 'c' ? kCtrl : 0;
      add_key(out, shift, std::uint8_t(0x3A + n));
      i += 3;
      continue;
    }
    i += 2;
    if (s == 0x03)
      add_key(out, kCtrl, 0x03);
    else if (s == 0x0F)
      add_key(out, kLShift, 0x0F);  // BackTab: Shift + Tab
    else if (s < 0x10 || s > 0x84)
      add_key(out, 0, s);
    else if (s <= 0x3A)
      add_key(out, kAlt, s);
    else if (s <= 0x53)
      add_key(out, 0, s);
    else if (s <= 0x5D)
      add_key(out, kLShift, std::uint8_t(s - 0x19));
    else if (s <= 0x67)
      add_key(out, kCtrl, std::uint8_t(s - 0x23));
    else if (s <= 0x71)
      add_key(out, kAlt, std::uint8_t(s - 0x2D));
    else if (s <= 0x77) {
      constexpr std::uint8_t codes[] = {0x37, 0x4B, 0x4D, 0x4F, 0x51, 0x47};
      add_key(out, kCtrl, codes[s - 0x72]);
    } else if (s <= 0x83)
      add_key(out, kAlt, std::uint8_t(s - 0x76));
    else
      add_key(out, kCtrl, 0x49);
  }
  if (out.size() > kMaxStringLength) out.resize(kMaxStringLength);
  store_string(1, target, out);
  return cur;
}

Pc Runtime::op_scan_asc(Pc pc, const std::uint8_t* ip) {
  const image::Pair p = image::decode_pair(ip);
  std::uint32_t cur = pc + image::kPairSize;
  const int target = resolve_string_var(p.first.kind, p.first.word, cur);
  std::string scratch;
  const std::string src(eval_string(p.second.kind, p.second.word, cur, scratch));
  std::string out;
  std::size_t i = 0;
  while (i < src.size()) {
    std::uint8_t code = std::uint8_t(src[i++]);
    if (code > 0x53) continue;
    int offset = 0;
    bool ctrl = false;
    if (code == kAlt || code == kLShift || code == kCtrl) {
      offset = code == kAlt ? 0x2D : code == kLShift ? 0x19 : 0x23;
      ctrl = code == kCtrl;
      if (i >= src.size()) break;
      code = std::uint8_t(src[i++]);
      if (code > 0x53 || code == kAlt || code == kLShift || code == kCtrl) continue;
    }
    const std::uint8_t ch = kScanChar[code];
    if (ch != 0) {
      out.push_back(char(ctrl ? std::uint8_t(ch - 0x40) : ch));
      continue;
    }
    if (code == 0x01) {
      out.push_back('\x1B');
    } else if (code == 0x0E) {
      out.push_back('\x08');
    } else if (code >= 0x3B && code <= 0x44) {
      out.push_back('\xFF');
      out.push_back(char(code + offset));
    } else if ((code >= 0x47 && code <= 0x49) || (code >= 0x4B && code <= 0x4D) || (code >= 0x4F && code <= 0x53)) {
      out.push_back('\xFF');
      out.push_back(char(code + (ctrl ? 0x1A : offset)));
    }
  }
  if (out.size() > kMaxStringLength) out.resize(kMaxStringLength);
  store_string(1, target, out);
  return cur;
}

}  // namespace kx::runtime
