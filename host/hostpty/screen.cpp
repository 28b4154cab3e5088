#include "host/hostpty/screen.h"

#include <algorithm>

#include "pc/cp437.h"

namespace kx::hostpty {

namespace {

struct Rgb {
  int r, g, b;
};
// The colours a CGA-compatible adapter shows for the 16 text colours.
constexpr Rgb kTextColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
constexpr uint8_t kDefaultForeground = 7, kDefaultBackground = 0;
constexpr uint8_t kBright = 0x08, kBlinkBit = 0x80;

// ANSI colour numbers put red in bit 0 and blue in bit 2; the PC the other
// way round.
constexpr uint8_t ansi_to_pc(uint8_t i) { return uint8_t((i & 0x0A) | ((i & 1) << 2) | ((i >> 2) & 1)); }
static_assert(ansi_to_pc(1) == 4 && ansi_to_pc(4) == 1 && ansi_to_pc(3) == 6 && ansi_to_pc(9) == 12);

}  // namespace

uint8_t nearest_text_colour(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = r - kTextColours[i].r, dg = g - kTextColours[i].g, db = b - kTextColours[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return uint8_t(best);
}

uint8_t cp437_for(char32_t u) {
  if (u == 0) return ' ';
  // Control characters never reach a cell; the code page's pictures for
  // 0x01-0x1F stand for other characters (☺, ♥, ...), found below.
  if (u < 0x20) return kSubstitute;
  if (auto b = pc::unicode_to_cp437(u)) return *b;
  return kSubstitute;
}

const VTermScreenCallbacks TerminalScreen::kCallbacks = {
    &TerminalScreen::on_damage, &TerminalScreen::on_moverect, &TerminalScreen::on_movecursor, &TerminalScreen::on_settermprop,
    &TerminalScreen::on_bell, nullptr, nullptr, nullptr,
};

TerminalScreen::TerminalScreen(int rows, int cols, bool blink, TextSink sink)
    : rows_(rows), cols_(cols), blink_(blink), sink_(std::move(sink)) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // Without an output callback libvterm keeps key bytes and replies in a
  // small buffer and drops what does not fit.
  vterm_output_set_callback(vt_, &TerminalScreen::on_output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // Damage is gathered until flush(), and a scroll comes as one moved
  // block: a program that prints fast costs one pass over what changed.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::feed(std::string_view bytes) {
  // libvterm decodes a run of text into an array on the stack as long as
  // the run; the programs' fibers have small stacks.
  constexpr size_t kChunk = 512;
  for (size_t at = 0; at < bytes.size(); at += kChunk)
    vterm_input_write(vt_, bytes.data() + at, std::min(kChunk, bytes.size() - at));
}

void TerminalScreen::flush() {
  vterm_screen_flush_damage(screen_);
  if (cursor_dirty_) send_cursor();
}

void TerminalScreen::repaint() {
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) draw(r, c);
  send_cursor();
}

void TerminalScreen::key(const TerminalKey& k) {
  if (k.kind == TerminalKey::kChar) vterm_keyboard_unichar(vt_, k.code, k.mods);
  else if (k.kind == TerminalKey::kKey) vterm_keyboard_key(vt_, VTermKey(k.code), k.mods);
}

std::string TerminalScreen::take_output() {
  std::string s;
  s.swap(out_);
  return s;
}

uint8_t TerminalScreen::colour(const VTermColor& c, bool foreground) const {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
    return foreground ? kDefaultForeground : kDefaultBackground;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return ansi_to_pc(c.indexed.idx);
  VTermColor rgb = c;
  vterm_screen_convert_color_to_rgb(screen_, &rgb);
  return nearest_text_colour(rgb.rgb.red, rgb.rgb.green, rgb.rgb.blue);
}

uint8_t TerminalScreen::attribute(const VTermScreenCell& cell) const {
  uint8_t fg = colour(cell.fg, true), bg = colour(cell.bg, false);
  if (cell.attrs.bold) fg |= kBright;
  if (cell.attrs.reverse) std::swap(fg, bg);
  // With blinking on, attribute bit 7 is the blink bit and only the eight
  // dark colours can be backgrounds.
  if (blink_) return uint8_t((bg & 0x07) << 4 | fg | (cell.attrs.blink ? kBlinkBit : 0));
  return uint8_t(bg << 4 | fg);
}

void TerminalScreen::draw(int row, int col) {
  VTermScreenCell cell{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) return;
  uint8_t ch;
  if (cell.chars[0] == uint32_t(-1)) ch = ' ';  // the right half of a wide character
  else if (cell.width > 1) ch = kSubstitute;   // the code page has no wide characters
  else ch = cp437_for(cell.chars[0]);
  sink_.cell(row, col, ch, attribute(cell));
}

void TerminalScreen::send_cursor() {
  cursor_dirty_ = false;
  if (sink_.cursor) sink_.cursor(cursor_row_, cursor_col_, cursor_visible_);
}

int TerminalScreen::on_damage(VTermRect r, void* self) {
  auto* t = static_cast<TerminalScreen*>(self);
  for (int row = r.start_row; row < r.end_row; ++row)
    for (int col = r.start_col; col < r.end_col; ++col) t->draw(row, col);
  return 1;
}

int TerminalScreen::on_moverect(VTermRect dest, VTermRect src, void* self) {
  auto* t = static_cast<TerminalScreen*>(self);
  if (!t->sink_.move) return 0;  // libvterm damages the block instead
  t->sink_.move(dest.start_row, dest.start_col, src.start_row, src.start_col, dest.end_row - dest.start_row,
                dest.end_col - dest.start_col);
  return 1;
}

int TerminalScreen::on_bell(void* self) {
  auto* t = static_cast<TerminalScreen*>(self);
  if (t->sink_.bell) t->sink_.bell();
  return 1;
}

int TerminalScreen::on_movecursor(VTermPos pos, VTermPos, int visible, void* self) {
  auto* t = static_cast<TerminalScreen*>(self);
  t->cursor_row_ = pos.row, t->cursor_col_ = pos.col, t->cursor_visible_ = visible != 0;
  t->cursor_dirty_ = true;
  return 1;
}

int TerminalScreen::on_settermprop(VTermProp prop, VTermValue* val, void* self) {
  auto* t = static_cast<TerminalScreen*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    t->cursor_visible_ = val->boolean != 0;
    t->cursor_dirty_ = true;
  }
  return 1;
}

void TerminalScreen::on_output(const char* s, size_t len, void* self) {
  static_cast<TerminalScreen*>(self)->out_.append(s, len);
}

}  // namespace kx::hostpty
