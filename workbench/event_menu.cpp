#include "workbench/event_menu.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/help_topics.h"
#include "workbench/design_screen.h"
#include "workbench/keypad_menu.h"
#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr std::size_t kWindowTextMax = 81;
constexpr int kNumberChars = 6;
constexpr int kFileNameChars = 50;

struct KindInfo {
  const char* title;
  const char* message;
  const char* prefix;
  const char* title_suffix;
  int window_offset;
  int help_seconds, help_time, help_keys;
  const char* seconds_prompt;
  const char* time_prompt;
};

constexpr KindInfo kKinds[] = {
    {" Wait for... ", " Hit Esc to cancel WAIT", "wait ", ": wait for text ", 0, common::help_topic::wait_seconds, common::help_topic::wait_time, common::help_topic::wait_keys,
     " Please enter the number of seconds you want Velmarkos kx to wait for \r\n at this point in your procedure.\r\n =>",
     " Please enter the time until which you want Velmarkos kx to wait.\r\n Enter it as a number HHMM on a 24 hour "
     "clock. Thus 2:30pm = 1430.\r\n =>"},
    {" Whenever.... ", " Hit Esc to cancel WHENEVER", "whenever ", ": whenever text ", 7, common::help_topic::whenever_seconds, common::help_topic::whenever_time, common::help_topic::whenever_keys,
     " Please enter the time interval, in seconds, between each execution of\r\n the next part of your "
     "procedure.\r\n =>",
     " Please enter the time at which you want to execute the next part of\r\n your procedure. Enter a number HHMM, "
     "so that 2:30pm would be 1430.\r\n =>"},
    {" Capture ", " Hit Esc to cancel CAPTURE", "", ": capture text ", 12, 0, 0, 0, "", ""},
};

constexpr char kKeysPrompt[] =
    " Now please hit the required sequence of keys, followed by <Enter>.\r\n <Esc> corrects errors. To include <Esc> "
    "or <Enter> in the sequence\r\n hit <Space> first. To include <Space>, hit it twice.";
constexpr char kFilePrompt[] = "\r\n   Please enter the path name for the data file (%s)\r\n =>";

constexpr const char* kCaptureCells[] = {"Capture =\r\n  TEXT\r\n  ONLY", "Capture =\r\n  TEXT &\r\n  COLORS",
                                         "Capture =\r\n\r\n EXPERT"};
constexpr const char* kCaptureValues[] = {"1", "3", "16"};

constexpr int kHelpFileName = common::help_topic::capture_file;

MenuDescription description(const Workbench& wb, EventKind kind) {
  const KindInfo& k = kKinds[int(kind)];
  MenuDescription d;
  const bool capture = kind == EventKind::Capture;
  d.text = {k.title,
            " \r\n Window 1",
            " \r\n Window 2",
            " \r\n Window 3",
            " \r\n Window 4",
            kCellHelp,
            " \r\n Window 5",
            capture ? kCaptureCells[int(wb.rec.capture)] : "  Time\r\n\r\n seconds",
            capture ? "" : "  Time\r\n\r\n hrs:mins",
            capture ? "   Set\r\n   File\r\n   Name" : "Keyboard\r\n\r\n   HIT",
            k.message,
            capture ? "Cursor keys move window" : "Use shift-cursor keys to move",
            capture ? "Shift-cursors change shape" : " the menu"};
  return d;
}

// The number as typed without its colons, when the rest is an optional
// sign and decimal digits; `value` is what it reads as.
bool parse_number(const uint8_t* in, std::string& text, long& value) {
  text.clear();
  for (const uint8_t* p = in; *p; ++p)
    if (*p != ':') text += char(*p);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  value = 0;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
    value = value * 10 + (text[j] - '0');
  }
  if (text[0] == '-') value = -value;
  return true;
}

void invalid_number(Workbench& wb) {
  prompt_open(wb, kInvalidNumber);
  wait_key_taken(wb);
  prompt_close(wb);
}

// Asks for a number; empty when the user gave up (Esc or an empty answer)
// or the answer was refused (after the message).
std::string ask_number(Workbench& wb, const char* prompt, int help, bool time_of_day) {
  wb.lib.keys.help_context = uint16_t(help);
  uint8_t buf[kNumberChars + 1] = {};
  const int n = prompt_read_line(wb, prompt, buf, kNumberChars);
  if (n <= 0) return {};
  std::string text;
  long value = 0;
  bool ok = parse_number(buf, text, value);
  if (ok && time_of_day) ok = value >= 0 && value < 2400 && value % 100 < 60;
  if (!ok) {
    invalid_number(wb);
    return {};
  }
  return text;
}

class CaptureIo final : public compiler::KeyCaptureIo {
 public:
  explicit CaptureIo(Workbench& wb) : wb_(wb) {}
  int read_raw_byte() override { return wb_.shell->read_raw_byte(); }
  void show_text(std::string_view text) override { show(text, wb_.lib.screen.normal_attr); }
  void show_error(std::string_view text) override { show(text, kPromptFrameAttr); }
  void error_beep() override { workbench::error_beep(wb_); }

 private:
  void show(std::string_view text, uint16_t attr) {
    Library& lib = wb_.lib;
    const uint16_t saved = lib.screen.current_attr;
    lib.screen.current_attr = attr;
    std::string s(text.substr(0, std::size_t(kPromptInside.cols_m1 + 1)));
    screen_write_field(lib, s.c_str(), kPromptInside.cols_m1, kPromptInside.left,
                       kPromptInside.top + kPromptInside.rows_m1 + 1);
    lib.screen.current_attr = saved;
  }
  Workbench& wb_;
};

std::string ask_keys(Workbench& wb, int help) {
  wb.lib.keys.help_context = uint16_t(help);
  prompt_open(wb, kKeysPrompt);
  CaptureIo io(wb);
  wb.shell->raw_reader_on();
  std::optional<std::string> keys;
  try {
    keys = compiler::capture_key_combination(io);
  } catch (...) {
    wb.shell->raw_reader_off();
    throw;
  }
  wb.shell->raw_reader_off();
  prompt_close(wb);
  return keys ? *keys : std::string();
}

void set_file_name(Workbench& wb) {
  wb.lib.keys.help_context = kHelpFileName;
  char prompt[sizeof(kFilePrompt) + kDataFileMax];
  std::snprintf(prompt, sizeof prompt, kFilePrompt, wb.rec.data_file.c_str());
  uint8_t buf[kFileNameChars + 1] = {};
  const int n = prompt_read_line(wb, prompt, buf, kFileNameChars);
  if (n >= 0) wb.rec.data_file.assign(reinterpret_cast<const char*>(buf));
  if (wb.rec.data_file.size() > kDataFileMax) wb.rec.data_file.resize(kDataFileMax);
}

std::string window_line(int w, const ScreenRect& r) {
  return "window " + std::to_string(w) + " " + std::to_string(r.rows_m1) + " " + std::to_string(r.cols_m1) + " " +
         std::to_string(r.left) + " " + std::to_string(r.top);
}

// The characters of the window text buffer (every second byte of the
// cells design_screen read back).
std::string window_chars(Workbench& wb, int count) {
  std::string s;
  for (int i = 0; i < count && 2 * i < int(kWindowTextBytes) - 1; ++i)
    s += char(wb.m.mem.read8(wb.at(uint16_t(layout::window_text + 2 * i))));
  return s;
}

void emit(Workbench& wb, const std::string& line) { emit_line(wb, line_cut(line)); }

}  // namespace

std::string window_text_literal(const std::string& chars, int width) {
  std::string t;
  for (int i = 0; i < width && i < int(chars.size()); ++i) {
    const uint8_t c = uint8_t(chars[std::size_t(i)]);
    std::string piece;
    switch (c) {
      case 0x1A: piece = "{Ctrl Z}"; break;
      case '}': piece = "{RBrace}"; break;
      case '{': piece = "{LBrace}"; break;
      case '"': piece = "{DQuote}"; break;
      case 0x00:
      case 0xFF: piece = " "; break;
      default: piece = std::string(1, char(c));
    }
    if (t.size() + piece.size() > kWindowTextMax) break;
    t += piece;
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::size_t lead = 0;
  while (lead < t.size() && t[lead] == ' ') ++lead;
  t.erase(0, lead);
  if (t.empty()) t.assign(std::size_t(width), ' ');
  return t;
}

int event_menu(Workbench& wb, EventKind kind, bool intro) {
  const KindInfo& k = kKinds[int(kind)];
  const bool capture = kind == EventKind::Capture;
  Recorder& rec = wb.rec;
  const uint16_t help = wb.lib.keys.help_context;
  if (intro) {
    keypad_menu_draw(wb, description(wb, kind));
    prompt_open(wb, kWaitIntro);
    wait_key_kept(wb);
    prompt_close(wb);
  }
  for (;;) {
    wb.lib.keys.help_context = help;
    const MenuDescription d = description(wb, kind);
    wb.menu.text_attr = wb.lib.screen.highlight_attr;
    const int r = keypad_menu(wb, d);
    wb.menu.text_attr = 0;
    if (r == kResultEsc) return 0;
    const int cell = r & 0x7F;
    if (cell < 1 || cell > 9) {
      error_beep(wb);
      continue;
    }
    std::string n;
    int event = 0;
    switch (cell) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 6: {
        const int wn = cell == 6 ? 5 : cell;
        const std::string title = " Window " + std::to_string(wn) + k.title_suffix;
        ScreenRect& w = rec.windows[std::size_t(cell)];
        if (design_screen(wb, w, capture ? kDesignCapture : kDesignScreenText, title.c_str()) != kDesignFinish)
          return 0;
        const int number = wn + k.window_offset;
        emit(wb, window_line(number, w));
        if (capture) {
          emit(wb, std::string("_savattr = ") + kCaptureValues[int(rec.capture)]);
          emit(wb, "capture$ = window " + std::to_string(number));
          if (!rec.data_file.empty()) {
            emit(wb, "write file \"" + rec.data_file + "\" from capture$");
            emit(wb, "write file \"" + rec.data_file + "\" \"{Ctrl Z}\" ; Delete this if more data to be captured later");
          }
          return 4;
        }
        const std::string t = window_text_literal(window_chars(wb, w.cols_m1 + 1), w.cols_m1 + 1);
        const std::string contains = "window " + std::to_string(number) + " contains \"" + t + "\"";
        emit(wb, std::string(k.prefix) + (kind == EventKind::Wait ? "until " : "") + contains);
        return 3;
      }
      case 7:
        if (capture) {
          rec.capture = CaptureMode((int(rec.capture) + 1) % 3);
          wb.menu.redraw = true;
          continue;
        }
        n = ask_number(wb, k.seconds_prompt, k.help_seconds, false);
        if (n.empty()) continue;
        emit(wb, kind == EventKind::Wait ? "wait " + n + " secs" : "every " + n + " secs");
        event = 1;
        break;
      case 8:
        if (capture) {
          error_beep(wb);
          continue;
        }
        n = ask_number(wb, k.time_prompt, k.help_time, true);
        if (n.empty()) continue;
        emit(wb, std::string(k.prefix) + (kind == EventKind::Wait ? "until " : "") + "_time = " + n);
        event = 2;
        break;
      case 9:
        if (capture) {
          set_file_name(wb);
          wb.menu.redraw = true;
          continue;
        }
        n = ask_keys(wb, k.help_keys);
        if (n.empty()) continue;
        emit(wb, std::string(k.prefix) + (kind == EventKind::Wait ? "until '" : "'") + n + "' hit");
        event = 5;
        break;
      default:  // the HELP cell never arrives: keypad 5 is the help key
        error_beep(wb);
        continue;
    }
    return event;
  }
}

}  // namespace kx::workbench
