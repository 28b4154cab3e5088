#include "host/keydecode.h"

#include <array>
#include <charconv>

#include "pc/cp437.h"

namespace kx::host {

const char* const kPrefixHelp =
    "Ctrl-] then one letter:\n"
    "  r   Alt + right Shift (hot key)\n"
    "  l   Alt + left Shift (hot key)\n"
    "  s   tap the left Shift key          d   tap the right Shift key\n"
    "  h   hold / let go the left Shift    j   hold / let go the right Shift\n"
    "  k   keypad 5 (help)\n"
    "  a   Alt + keypad digits: type the digits, any other key ends\n"
    "  b   Ctrl + Break\n"
    "  ]   Ctrl-] itself\n"
    "  p   a PNG picture of the screen, into the current folder\n"
    "  ?   this list\n"
    "  q   quit\n";


namespace {

// The key and Shift a printable ASCII character needs (the US layout of
// pc/keys.h).
struct AsciiKey {
  PcKey key;
  bool shift = false;
};
AsciiKey ascii_key(uint8_t c) {
  if (c < 0x20 || c > 0x7E) return {};
  auto s = pc::key_for_char(c);
  return s ? AsciiKey{s->key, s->shift} : AsciiKey{};
}

PcKey function_key(int n) {  // F1..F12
  if (n >= 1 && n <= 10) return PcKey{uint8_t(0x3A + n)};
  if (n == 11) return PcKey{0x57};
  if (n == 12) return PcKey{0x58};
  return {};
}

bool is_modifier(PcKey k) {
  return k == pc::scan::kLShift || k == pc::scan::kRShift || k == pc::scan::kCtrl || k == pc::scan::kRCtrl ||
         k == pc::scan::kAlt || k == pc::scan::kRAlt;
}

// Keys of the kitty protocol's private-use range.
PcKey kitty_functional(uint32_t code) {
  using namespace pc::scan;
  if (code >= 57399 && code <= 57408) return pc::keypad_digit(int(code - 57399));
  switch (code) {
    case 57358: return kCaps;
    case 57359: return kScroll;
    case 57360: return kNum;
    case 57361: return kPrtSc;
    case 57409: return kKpDot;
    case 57410: return kKpSlash;
    case 57411: return kKpStar;
    case 57412: return kKpMinus;
    case 57413: return kKpPlus;
    case 57414: return kKpEnter;
    case 57417: return PcKey{0x4B};  // keypad arrows and block: the keypad's own keys
    case 57418: return PcKey{0x4D};
    case 57419: return PcKey{0x48};
    case 57420: return PcKey{0x50};
    case 57421: return PcKey{0x49};
    case 57422: return PcKey{0x51};
    case 57423: return PcKey{0x47};
    case 57424: return PcKey{0x4F};
    case 57425: return PcKey{0x52};
    case 57426: return PcKey{0x53};
    case 57427: return kKp5;
    case 57441: return kLShift;
    case 57442: return kCtrl;
    case 57443: return kAlt;
    case 57447: return kRShift;
    case 57448: return kRCtrl;
    case 57449: return kRAlt;
    default: return {};
  }
}

PcKey tilde_key(int n) {
  using namespace pc::scan;
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
    case 23: case 24: return function_key(n - 12);
    default: return {};
  }
}

PcKey letter_key(char final) {
  using namespace pc::scan;
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'E': return kKp5;
    case 'F': return kEnd;
    case 'H': return kHome;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    case 'Z': return kTab;  // back tab: Shift + Tab
    default: return {};
  }
}

size_t utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte: skip it alone
}

// Parameters of a CSI sequence: fields split by ';', sub-fields by ':'.
// Missing values are -1.  Bounded: extra fields are ignored.
struct CsiParams {
  int v[4][3];
  int fields = 0;
  CsiParams() {
    for (auto& f : v)
      for (int& x : f) x = -1;
  }
  int get(int f, int s, int dflt) const { return (f < 4 && v[f][s] >= 0) ? v[f][s] : dflt; }
};

CsiParams parse_params(std::string_view p) {
  CsiParams r;
  int f = 0, s = 0;
  r.fields = p.empty() ? 0 : 1;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == ';') {
      ++f, s = 0, ++i;
      r.fields = f + 1;
      continue;
    }
    if (c == ':') {
      ++s, ++i;
      continue;
    }
    size_t j = i;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
    if (j == i) {
      ++i;
      continue;
    }
    unsigned long long val = 0;
    std::from_chars(p.data() + i, p.data() + j, val);
    if (f < 4 && s < 3) r.v[f][s] = val > 0x10FFFF ? 0x10FFFF : int(val);
    i = j;
  }
  return r;
}

constexpr size_t kMaxSequence = 64;

}  // namespace

// --- output -----------------------------------------------------------

void KeyDecoder::make(PcKey k, DecodeOutput& out) {
  if (!k.valid()) return;
  if (k.ext) out.scan.push_back(0xE0);
  out.scan.push_back(k.code);
  down_[index(k)] = true;
}

void KeyDecoder::brk(PcKey k, DecodeOutput& out) {
  if (!k.valid()) return;
  if (k.ext) out.scan.push_back(0xE0);
  out.scan.push_back(uint8_t(k.code | 0x80));
  down_[index(k)] = false;
  if (k == pc::scan::kLShift) hold_lshift_ = false;
  if (k == pc::scan::kRShift) hold_rshift_ = false;
}

void KeyDecoder::stroke(PcKey k, int mods, DecodeOutput& out) {
  using namespace pc::scan;
  PcKey added[3];
  int n = 0;
  auto wrap = [&](bool want, PcKey a, PcKey b) {
    if (want && !down(a) && !down(b)) {
      make(a, out);
      added[n++] = a;
    }
  };
  wrap(mods & keymod::kCtrl, kCtrl, kRCtrl);
  wrap(mods & keymod::kAlt, kAlt, kRAlt);
  wrap(mods & keymod::kShift, kLShift, kRShift);
  make(k, out);
  brk(k, out);
  while (n > 0) brk(added[--n], out);
}

void KeyDecoder::reconcile_modifiers(int mods, DecodeOutput& out) {
  using namespace pc::scan;
  auto fix = [&](bool want, PcKey l, PcKey r, bool keep_l, bool keep_r) {
    bool have = down(l) || down(r);
    if (want && !have) make(l, out);
    if (!want && have) {
      if (down(l) && !keep_l) brk(l, out);
      if (down(r) && !keep_r) brk(r, out);
    }
  };
  fix(mods & keymod::kShift, kLShift, kRShift, hold_lshift_, hold_rshift_);
  fix(mods & keymod::kCtrl, kCtrl, kRCtrl, false, false);
  fix(mods & keymod::kAlt, kAlt, kRAlt, false, false);
}

void KeyDecoder::release_all(DecodeOutput& out) {
  for (size_t i = down_.size(); i-- > 0;)
    if (down_[i]) brk(PcKey{uint8_t(i & 0xFF), i >= 0x100}, out);
  prefix_ = altpad_ = false;
  hold_lshift_ = hold_rshift_ = false;
}

// --- the prefix ---------------------------------------------------------

void KeyDecoder::end_alt_keypad(DecodeOutput& out) {
  altpad_ = false;
  if (down(pc::scan::kAlt)) brk(pc::scan::kAlt, out);
}

void KeyDecoder::prefix_command(char c, DecodeOutput& out) {
  using namespace pc::scan;
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // A command stands on its own: whatever modifier is still down from the
  // prefix (kitty reports the Ctrl of Ctrl-]) goes up first, except a Shift
  // held on purpose.
  for (PcKey m : {kCtrl, kRCtrl, kAlt, kRAlt})
    if (down(m)) brk(m, out);
  if (down(kLShift) && !hold_lshift_) brk(kLShift, out);
  if (down(kRShift) && !hold_rshift_) brk(kRShift, out);
  auto hot = [&](PcKey shift) {
    make(kAlt, out);
    make(shift, out);
    out.holds.push_back(out.scan.size());
    brk(shift, out);
    brk(kAlt, out);
  };
  switch (c) {
    case 'r': hot(kRShift); out.notice = "Alt + right Shift"; break;
    case 'l': hot(kLShift); out.notice = "Alt + left Shift"; break;
    case 's': stroke(kLShift, 0, out); out.notice = "left Shift"; break;
    case 'd': stroke(kRShift, 0, out); out.notice = "right Shift"; break;
    case 'h':
      if (hold_lshift_) {
        brk(kLShift, out);
        out.notice = "left Shift let go";
      } else {
        make(kLShift, out);
        hold_lshift_ = true;
        out.notice = "left Shift held";
      }
      break;
    case 'j':
      if (hold_rshift_) {
        brk(kRShift, out);
        out.notice = "right Shift let go";
      } else {
        make(kRShift, out);
        hold_rshift_ = true;
        out.notice = "right Shift held";
      }
      break;
    case 'k': stroke(kKp5, 0, out); out.notice = "keypad 5"; break;
    case 'a':
      make(kAlt, out);
      altpad_ = true;
      out.notice = "Alt + keypad: digits";
      break;
    case 'b': stroke(kBreak, keymod::kCtrl, out); out.notice = "Ctrl + Break"; break;
    case ']': stroke(PcKey{0x1B}, keymod::kCtrl, out); break;
    case 'q': out.quit = true; break;
    case 'p': out.screenshot = true; break;
    case '?':
    case '/':  // a kitty terminal reports the unshifted key of ?
      out.show_keys = true;
      break;
    default: out.notice = "? lists the prefix keys"; break;
  }
}

void KeyDecoder::handle(const Input& in, DecodeOutput& out) {
  bool starts = in.event == Event::Press || in.event == Event::Stroke;
  if (altpad_ && !in.modifier) {
    if (!starts) return;
    int digit = -1;
    if (in.ch >= '0' && in.ch <= '9') digit = in.ch - '0';
    if (digit >= 0) {
      stroke(pc::keypad_digit(digit), 0, out);
    } else {
      end_alt_keypad(out);  // the ending key is used up
    }
    return;
  }
  if (prefix_ && !in.modifier) {
    if (!starts) return;
    prefix_ = false;
    if (in.is_prefix) {
      prefix_command(']', out);
    } else {
      prefix_command(in.ch, out);
    }
    return;
  }
  if (in.is_prefix && starts) {
    prefix_ = true;
    out.notice = "Ctrl-] ...";
    return;
  }
  if (!in.key.valid()) return;
  switch (in.event) {
    case Event::Stroke:
      stroke(in.key, in.mods, out);
      break;
    case Event::Press:
    case Event::Repeat:
      if (!in.modifier) reconcile_modifiers(in.mods, out);
      make(in.key, out);
      break;
    case Event::Release:
      if (down(in.key)) brk(in.key, out);
      break;
  }
}

// --- parsing ------------------------------------------------------------

void KeyDecoder::ascii_stroke(uint8_t c, int extra_mods, DecodeOutput& out) {
  using namespace pc::scan;
  Input in;
  in.mods = extra_mods;
  if (c >= 0x20 && c < 0x7F) {
    AsciiKey a = ascii_key(c);
    in.key = a.key;
    if (a.shift) in.mods |= keymod::kShift;
    in.ch = char(c);
  } else {
    switch (c) {
      case 0x00: in.key = PcKey{0x03}; in.mods |= keymod::kCtrl; break;  // Ctrl-@ is Ctrl+2
      case 0x09: in.key = kTab; break;
      case 0x0D: in.key = kEnter; break;
      case 0x1B: in.key = kEsc; break;
      case 0x1C: in.key = PcKey{0x2B}; in.mods |= keymod::kCtrl; break;
      case 0x1D: in.is_prefix = true; break;
      case 0x1E: in.key = PcKey{0x07}; in.mods |= keymod::kCtrl; break;
      case 0x1F: in.key = PcKey{0x0C}; in.mods |= keymod::kCtrl; break;
      case 0x7F: in.key = kBackspace; break;
      default:
        if (c >= 0x01 && c <= 0x1A) {
          in.key = ascii_key(uint8_t('a' + c - 1)).key;
          in.mods |= keymod::kCtrl;
        }
        break;
    }
  }
  handle(in, out);
}

// A character beyond ASCII has no key of its own: the PC types it the way
// a person would, as Alt + its CP437 code on the keypad.  Characters CP437
// lacks are dropped.
void KeyDecoder::type_unicode(char32_t u, DecodeOutput& out) {
  if (prefix_ || altpad_) {
    prefix_ = false;
    if (altpad_) end_alt_keypad(out);
    return;
  }
  std::optional<uint8_t> code = pc::unicode_to_cp437(u);
  if (!code || *code < 0x80) return;
  bool alt_was_down = down(pc::scan::kAlt);
  if (!alt_was_down) make(pc::scan::kAlt, out);
  std::string digits = std::to_string(*code);
  for (char d : digits) stroke(pc::keypad_digit(d - '0'), 0, out);
  if (!alt_was_down) brk(pc::scan::kAlt, out);
}

void KeyDecoder::legacy_csi(int p0, int mods, char final, DecodeOutput& out) {
  Input in;
  in.mods = mods;
  in.key = final == '~' ? tilde_key(p0) : letter_key(final);
  if (final == 'Z') in.mods |= keymod::kShift;
  handle(in, out);
}

void KeyDecoder::kitty_event(uint32_t code, int mods, int event, char final, DecodeOutput& out) {
  Input in;
  in.mods = mods & (keymod::kShift | keymod::kAlt | keymod::kCtrl);
  if (!kitty_) {
    // A terminal that reports keys this way without event types (xterm's
    // modifyOtherKeys): every report is a stroke; releases, should one
    // come, are not keys.
    if (event == 3) return;
    in.event = Event::Stroke;
  } else {
    in.event = event == 2 ? Event::Repeat : event == 3 ? Event::Release : Event::Press;
  }
  if (final == 'u' || (final == '~' && code >= 57344)) {
    if (code == 57362) {  // Pause: a make-only sequence of its own
      if (in.event == Event::Press || in.event == Event::Stroke)
        for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) out.scan.push_back(b);
      return;
    }
    switch (code) {
      case 9: in.key = pc::scan::kTab; break;
      case 13: in.key = pc::scan::kEnter; break;
      case 27: in.key = pc::scan::kEsc; break;
      case 8: case 127: in.key = pc::scan::kBackspace; break;
      default:
        if (code >= 0x20 && code < 0x7F) {
          AsciiKey a = ascii_key(uint8_t(code));
          in.key = a.key;
          in.ch = char(code);
          // Without event types Shift is part of the stroke the character needs.
          if (in.event == Event::Stroke && a.shift) in.mods |= keymod::kShift;
          if (code == ']' && (in.mods & keymod::kCtrl) && !(in.mods & keymod::kAlt)) in.is_prefix = true;
        } else if (code >= 0x80 && (code < 57344 || code > 63743)) {
          if (in.event == Event::Press || in.event == Event::Stroke) type_unicode(char32_t(code), out);
          return;
        } else {
          in.key = kitty_functional(code);
          if (code >= 57399 && code <= 57408) in.ch = char('0' + (code - 57399));
        }
        break;
    }
  } else if (final == '~') {
    in.key = tilde_key(int(code));
  } else {
    in.key = letter_key(final);
    if (final == 'Z') in.mods |= keymod::kShift;
  }
  in.modifier = is_modifier(in.key);
  if (in.is_prefix) in.key = {};
  handle(in, out);
}

size_t KeyDecoder::parse_csi(std::string_view s, bool final_chunk, DecodeOutput& out) {
  // s starts with ESC [
  size_t i = 2;
  while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x3F) ++i;
  if (i >= s.size()) {
    if (!final_chunk && s.size() <= kMaxSequence) return 0;
    if (s.size() == 2) {  // ESC [ and nothing more: Alt + [
      ascii_stroke('[', keymod::kAlt, out);
      return 2;
    }
    // A sequence too long to be a key: the rest of it, when it comes, is
    // skipped too rather than typed.
    discard_csi_ = !final_chunk;
    return s.size();
  }
  if (i > kMaxSequence) return i + 1;
  uint8_t fin = uint8_t(s[i]);
  if (fin < 0x40 || fin > 0x7E) return i;  // broken sequence: drop what came so far
  std::string_view body = s.substr(2, i - 2);
  size_t used = i + 1;
  char final = char(fin);
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<' || body[0] == '=')) {
    if (body[0] == '?' && final == 'u') {
      out.kitty_flags = uint32_t(parse_params(body.substr(1)).get(0, 0, 0));
    } else if (body[0] == '?' && final == 'c') {
      out.device_attributes = true;
    }
    return used;
  }
  // Linux console F1-F5: ESC [ [ A..E
  if (body.empty() && final == '[') {
    if (s.size() <= used) return final_chunk ? used : 0;
    char c = s[used];
    if (c >= 'A' && c <= 'E') {
      Input in;
      in.key = function_key(c - 'A' + 1);
      handle(in, out);
    }
    return used + 1;
  }
  CsiParams p = parse_params(body);
  int mods = p.get(1, 0, 1) - 1;
  int event = p.get(1, 1, 1);
  if (mods < 0) mods = 0;
  switch (final) {
    case 'u':
      kitty_event(uint32_t(p.get(0, 0, 0)), mods, event, 'u', out);
      break;
    case '~':
      kitty_event(uint32_t(p.get(0, 0, 0)), mods, event, '~', out);
      break;
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'H':
    case 'P': case 'Q': case 'R': case 'S': case 'Z':
      kitty_event(0, mods, event, final, out);
      break;
    default:
      break;  // focus, mouse, paste markers: not keys
  }
  return used;
}

size_t KeyDecoder::parse_one(std::string_view s, bool final_chunk, DecodeOutput& out) {
  uint8_t c = uint8_t(s[0]);
  if (discard_csi_) {
    if (c >= 0x20 && c <= 0x3F) return 1;
    discard_csi_ = false;
    if (c >= 0x40 && c <= 0x7E) return 1;
  }
  if (c == 0x1B) {
    if (s.size() < 2) {
      if (!final_chunk) return 0;
      ascii_stroke(0x1B, 0, out);
      return 1;
    }
    uint8_t n = uint8_t(s[1]);
    if (n == '[') return parse_csi(s, final_chunk, out);
    if (n == 'O') {
      if (s.size() < 3) {
        if (!final_chunk) return 0;
        ascii_stroke('O', keymod::kAlt, out);
        return 2;
      }
      // Only a key's SS3 final makes a sequence; anything else after ESC O
      // is Alt + Shift + O followed by a key of its own.
      if (!letter_key(s[2]).valid()) {
        ascii_stroke('O', keymod::kAlt, out);
        return 2;
      }
      legacy_csi(1, 0, s[2], out);
      return 3;
    }
    if (n == 0x1B) {
      ascii_stroke(0x1B, 0, out);
      return 1;
    }
    if (n < 0x80) {
      ascii_stroke(n, keymod::kAlt, out);
      return 2;
    }
    // ESC before a non-ASCII character: Alt cannot go with the Alt +
    // keypad way such characters are typed, so the ESC is the Esc key.
    ascii_stroke(0x1B, 0, out);
    return 1;
  }
  if (c < 0x80) {
    ascii_stroke(c, 0, out);
    return 1;
  }
  size_t len = utf8_length(c);
  if (s.size() < len) return final_chunk ? s.size() : 0;
  std::u32string u = pc::utf8_decode(s.substr(0, len));
  if (u.size() == 1) type_unicode(u[0], out);
  return len;
}

void KeyDecoder::feed(std::string_view bytes, DecodeOutput& out) {
  buf_.append(bytes);
  size_t pos = 0;
  while (pos < buf_.size()) {
    size_t n = parse_one(std::string_view(buf_).substr(pos), false, out);
    if (n == 0) break;
    pos += n;
  }
  buf_.erase(0, pos);
}

void KeyDecoder::flush(DecodeOutput& out) {
  size_t pos = 0;
  while (pos < buf_.size()) {
    size_t n = parse_one(std::string_view(buf_).substr(pos), true, out);
    pos += n ? n : 1;
  }
  buf_.clear();
}

}  // namespace kx::host
