#include "workbench/designer_menus.h"

#include <array>
#include <string>

#include "workbench/event_menu.h"
#include "workbench/keypad_menu.h"
#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr char kFinishCell[] = "\r\n  Finish";

constexpr char kColorsTitle[] = " Colors and Borders ";
constexpr char kChooseBorder[] = " Choose\r\n    a\r\n border";
constexpr char kChooseBorderColour[] = " Choose\r\n border\r\n color ";
constexpr char kChooseTextColour[] = " Choose\r\n  text\r\n color ";
constexpr char kColorsMessage[] = " \xFF\x70 Hit Esc to cancel \xFF\xFF ";
constexpr char kBorderHint1[] = "  \x11-- & --\x10 select border";
constexpr char kConfirmHint[] = "  \x11\xC4\xD9 confirms, Esc cancels";
constexpr char kColourHint1[] = "  Cursor keys select color ";
constexpr char kFlashing[] = " Flashing (Y/N) ";
constexpr int kColorsMenuLeft = 49;
constexpr int kColorsMenuTop = 1;
constexpr uint8_t kArrowUp = 0x1E;
constexpr uint8_t kArrowAttr = 0x8F;
constexpr int kArrows = 5;
constexpr int kArrowRow = kBorderSampleRow + 3;  // below the samples' frames
constexpr int kColourInfoRow = kPaletteRect.top + kPaletteRows;
constexpr uint8_t kInfoAttr = 0x0F;
constexpr uint8_t kMarkLeft = 0x10, kMarkRight = 0x11;
constexpr int kPaletteFrameStyle = 2;
constexpr uint8_t kPaletteFrameAttr = 0x0F;

constexpr char kSelectTitle[] = " Select menu choice lines ";
constexpr char kCancelChoices[] = " Cancel\r\n   all\r\n choices";
constexpr char kSelectLine[] = " Select\r\n  this\r\n  line";
constexpr char kSelectMessage[] = " Hit Esc to cancel all ";
constexpr char kSelectHint1[] = "Move the flashing box to the";
constexpr char kSelectHint2[] = "next choice line & hit 'End'";
constexpr uint8_t kSelectedAttr = 0x70;

// Key words as the BIOS gives them with Num Lock off.
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint8_t kScanHome = 0x47, kScanPgUp = 0x49, kScanEnd = 0x4F, kScanPgDn = 0x51;

uint8_t design_text_attr(const Workbench& wb) { return wb.designer.text_attr; }

std::string window_text(const Workbench& wb) {
  return wb.m.mem.read_string(wb.at(layout::window_text), kWindowTextCapacity);
}

// A cell text with every line in the highlighted attribute.
std::string highlighted(const Workbench& wb, const char* text) {
  std::string on = {char(kAttrEscape), char(wb.lib.screen.highlight_attr >> 8)};
  std::string s = on;
  for (const char* p = text; *p; ++p) {
    s += *p;
    if (*p == '\n') s += on;
  }
  return s;
}

// The dialog's keys that a sub-screen hands back: the keypad cells 7, 9,
// 1 and 3 as the menu would answer them, any other key as its scan code.
int handed_key(uint8_t scan) {
  switch (scan) {
    case kScanHome: return kResultCell + 1;
    case kScanPgUp: return kResultCell + 3;
    case kScanEnd: return kResultCell + 7;
    case kScanPgDn: return kResultCell + 9;
    default: return scan;
  }
}

// The colour choice on the palette, starting from attr: the key handed
// back (0 after Enter), attr the colour chosen (as it was after Esc).  With
// `border` the sample window shows every step in the design's border.
int colour_choice(Workbench& wb, uint8_t& attr, bool border) {
  WindowDesign& ds = wb.designer;
  Library& lib = wb.lib;
  const uint8_t original = attr;
  PalettePosition p = palette_move(palette_position(attr), 0, 0);
  for (;;) {
    attr = uint8_t(palette_attr(p) >> 8);
    uint16_t saved = lib.screen.current_attr;
    lib.screen.current_attr = uint16_t(kInfoAttr << 8);
    console_goto(lib, kColourInfoRow, kPaletteRect.left + 1);
    console_printf(lib, "{k%02x}", int(attr));
    lib.screen.current_attr = uint16_t((kInfoAttr << 8) | (p.blink ? kBlinkBit : 0));
    console_goto(lib, kColourInfoRow, kPaletteRect.left + 31);
    console_printf(lib, "%s", kFlashing);
    lib.screen.current_attr = saved;
    if (border) draw_sample_window(lib, ds, ds.border_style);
    const int row = kPaletteRect.top + p.row, col = kPaletteRect.left + p.column;
    const int left_at = row * kScreenCols + col, right_at = left_at + kPaletteSampleWidth - 1;
    const uint16_t left = screen_get_cell(lib, left_at), right = screen_get_cell(lib, right_at);
    screen_put_cell(lib, uint16_t((left & 0xFF00) | kMarkLeft), left_at);
    screen_put_cell(lib, uint16_t((right & 0xFF00) | kMarkRight), right_at);
    uint16_t k = wait_key_taken(wb);
    screen_put_cell(lib, left, left_at);
    screen_put_cell(lib, right, right_at);
    uint8_t c = uint8_t(k), scan = uint8_t(k >> 8);
    if (c == '\r') return 0;
    if (c == 0x1B) {
      attr = original;
      if (border) draw_sample_window(lib, ds, ds.border_style);
      return kResultEsc;
    }
    if (c == 'Y' || c == 'y') {
      p.blink = true;
    } else if (c == 'N' || c == 'n') {
      p.blink = false;
    } else if (c == 0) {
      switch (scan) {
        case kScanUp: p = palette_move(p, -1, 0); break;
        case kScanDown: p = palette_move(p, 1, 0); break;
        case kScanLeft: p = palette_move(p, 0, -1); break;
        case kScanRight: p = palette_move(p, 0, 1); break;
        default: return handed_key(scan);
      }
    } else {
      error_beep(wb);
    }
  }
}

struct ColorsDialog {
  Workbench& wb;
  MenuDescription d;
  std::array<uint8_t, 2 * kScreenCols + 1> arrow_row{};

  void show_menu(int cell, const char* hint1, const char* hint2, std::string& lit) {
    MenuDescription m = d;
    if (cell) {
      lit = highlighted(wb, d.text[size_t(cell)]);
      m.text[size_t(cell)] = lit.c_str();
    }
    m.text[kMenuHint1] = hint1;
    m.text[kMenuHint2] = hint2;
    wb.menu.redraw = true;
    keypad_menu_draw(wb, m);
  }

  // Returns the key handed to the dialog, 0 for none.
  int choose_border() {
    WindowDesign& ds = wb.designer;
    std::string lit;
    show_menu(1, kBorderHint1, kConfirmHint, lit);
    int s = ds.border_style;
    screen_save_rect(wb.lib, arrow_row.data(), 0, kScreenCols - 1, 0, kArrowRow);
    int handed = 0;
    for (bool done = false; !done;) {
      screen_restore_rect(wb.lib, arrow_row.data(), 0, kScreenCols - 1, 0, kArrowRow);
      screen_write_text(wb.lib, "", kSampleWindowRect);
      draw_sample_window(wb.lib, ds, s);
      for (int i = 0; i < kArrows; ++i)
        screen_put_cell(wb.lib, uint16_t(kArrowUp | (kArrowAttr << 8)),
                        kArrowRow * kScreenCols + kBorderSampleLeft + kBorderSampleStep * s + i);
      uint16_t k = wait_key_taken(wb);
      uint8_t c = uint8_t(k), scan = uint8_t(k >> 8);
      if (k == kKeyEnter || c == '\r') {
        ds.border_style = uint8_t(s);
        done = true;
      } else if (c == 0x1B) {
        handed = kResultEsc;
        done = true;
      } else if (c == 0) {
        if (scan == kScanLeft) s = (s + kBorderStyles - 1) % kBorderStyles;
        else if (scan == kScanRight) s = (s + 1) % kBorderStyles;
        else if (scan == kScanHome || scan == kScanPgUp || scan == kScanEnd || scan == kScanPgDn) {
          ds.border_style = uint8_t(s);
          handed = handed_key(scan);
          done = true;
        }
      } else {
        error_beep(wb);
      }
    }
    screen_restore_rect(wb.lib, arrow_row.data(), 0, kScreenCols - 1, 0, kArrowRow);
    return handed;
  }

  int choose_colour(int cell, uint8_t& attr, bool border) {
    std::string lit;
    show_menu(cell, kColourHint1, kConfirmHint, lit);
    return colour_choice(wb, attr, border);
  }
};

// The window's line i written into its row.
void draw_window_line(Workbench& wb, const std::string& line, int i, uint8_t attr) {
  const ScreenRect& w = wb.designer.window.rect;
  uint16_t saved = wb.lib.screen.current_attr;
  wb.lib.screen.current_attr = uint16_t(attr << 8);
  screen_write_field(wb.lib, line.c_str(), w.cols_m1, w.left, w.top + i);
  wb.lib.screen.current_attr = saved;
}

}  // namespace

void design_attributes_init(Workbench& wb) {
  wb.designer.text_attr = uint8_t(wb.lib.screen.normal_attr >> 8);
  wb.designer.border_attr = uint8_t(wb.lib.screen.highlight_attr >> 8);
}

void edit_dialog_closed(Workbench& wb) {
  const WindowDesign& ds = wb.designer;
  user_screen_restore_rect(wb, ScreenRect{kScreenRows - 1, kScreenCols - 1, 0, 0});
  design_frame(wb.lib, ds.edit_style, ds.edit_border_attr, ds.edit_frame);
}

void edit_window_text(Workbench& wb, const ScreenRect& w, bool new_window) {
  Library& lib = wb.lib;
  WindowDesign& ds = wb.designer;
  ds.edit_style = new_window ? ds.border_style : kScreenTextBorderStyle;
  ds.edit_border_attr = new_window ? ds.border_attr : uint8_t(kScreenTextBorder >> 8);
  ds.edit_frame = w;
  edit_dialog_closed(wb);
  ScreenRect area = w;
  if (!new_window) area.rows_m1 = 0;
  pc::Memory& mem = wb.m.mem;
  const pc::FarPtr rect = wb.at(layout::edit_window);
  mem.write16(rect, uint16_t(area.rows_m1));
  mem.write16(rect + 2, uint16_t(area.cols_m1));
  mem.write16(rect + 4, uint16_t(area.left));
  mem.write16(rect + 6, uint16_t(area.top));
  EditDescriptor d;
  d.text = layout::window_text;
  d.window = layout::edit_window;
  d.text_attr = new_window ? uint16_t(ds.text_attr << 8) : kScreenTextAttr;
  d.mode = 1;
  d.capacity = kWindowTextCapacity;
  d.current_line = 0;
  const uint16_t context = lib.keys.help_context;
  lib.keys.help_context = help::design_edit;
  // The editor's F9 and F10 belong to the program text's insertion state,
  // which stays as it was.
  const InsertionState insertion = wb.editor.insertion;
  edit_text(lib, wb.ds, d, wb.editor);
  wb.editor.insertion = insertion;
  // The editor's status and message rows go; the design screen draws its
  // window and menu again.
  user_screen_restore_rect(wb, ScreenRect{kScreenRows - 1, kScreenCols - 1, 0, 0});
  lib.keys.help_context = context;
}

uint8_t choose_text_colour(Workbench& wb, uint8_t current) {
  draw_palette(wb.lib);
  design_frame(wb.lib, kPaletteFrameStyle, kPaletteFrameAttr, kPaletteRect);
  uint8_t attr = current;
  colour_choice(wb, attr, false);
  return attr;
}

void draw_design_window(Workbench& wb) {
  const WindowDesign& ds = wb.designer;
  design_frame(wb.lib, ds.border_style, ds.border_attr, ds.window.rect);
  uint16_t saved = wb.lib.screen.current_attr;
  wb.lib.screen.current_attr = uint16_t(ds.text_attr << 8);
  std::string text = window_text(wb);
  screen_write_text(wb.lib, text.c_str(), ds.window.rect);
  wb.lib.screen.current_attr = saved;
}

void colors_and_borders(Workbench& wb) {
  Library& lib = wb.lib;
  WindowDesign& ds = wb.designer;
  std::array<uint8_t, 2 * kScreenCells + 1> screen{};
  screen_save_rect(lib, screen.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  const uint8_t text = ds.text_attr, border = ds.border_attr, style = ds.border_style;
  screen_fill(lib, uint16_t(kPaletteBackground | (kPaletteBackgroundAttr << 8)));
  const ScreenRect saved_menu = wb.menu.window;
  wb.menu.window.left = kColorsMenuLeft;
  wb.menu.window.top = kColorsMenuTop;
  draw_palette(lib);
  draw_border_samples(lib);
  draw_sample_window(lib, ds, ds.border_style);

  ColorsDialog dlg{wb, {}};
  dlg.d.text = {kColorsTitle, kChooseBorder, kCellUp,   kFinishCell, kCellLeft, kCellHelp, kCellRight,
                kChooseBorderColour, kCellDown, kChooseTextColour, kColorsMessage, "", ""};
  wb.menu.redraw = true;
  int next = 0;
  for (bool done = false; !done;) {
    int k = next ? next : keypad_menu(wb, dlg.d);
    next = 0;
    switch (k) {
      case kResultEsc:
        ds.text_attr = text;
        ds.border_attr = border;
        ds.border_style = style;
        done = true;
        break;
      case kResultCell + 3: done = true; break;
      case kResultCell + 1: next = dlg.choose_border(); break;
      case kResultCell + 7: next = dlg.choose_colour(7, ds.border_attr, true); break;
      case kResultCell + 9: next = dlg.choose_colour(9, ds.text_attr, false); break;
      default: break;
    }
    if (!done && !next) wb.menu.redraw = true;
  }
  screen_restore_rect(lib, screen.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  wb.menu.window = saved_menu;
  wb.menu.redraw = true;
}

void select_choice_lines(Workbench& wb) {
  Library& lib = wb.lib;
  WindowDesign& ds = wb.designer;
  lib.keys.help_context = help::choice_lines;
  MenuDescription d;
  d.text = {kSelectTitle, kCancelChoices, kCellUp, kFinishCell, "", "", "", kSelectLine, kCellDown, "",
            kSelectMessage, kSelectHint1, kSelectHint2};
  wb.menu.redraw = true;
  keypad_menu_draw(wb, d);
  draw_design_window(wb);

  std::vector<std::string> lines = window_text_lines(window_text(wb));
  if (int(lines.size()) > ds.window.rect.rows_m1 + 1) lines.resize(size_t(ds.window.rect.rows_m1 + 1));
  const int n = int(lines.size());
  const uint8_t text = design_text_attr(wb);
  const uint8_t hi = uint8_t(lib.screen.highlight_attr >> 8);
  const uint8_t shown = uint8_t((text == hi ? kSelectedAttr : hi) | 0x80);
  for (bool restart = true; restart;) {
    restart = false;
    ds.selected.fill(0);
    for (auto& c : ds.choices) c.fill(0);
    int current = 0, dir = 0, previous = -1;
    for (;;) {
      if (previous >= 0)
        draw_window_line(wb, lines[size_t(previous)], previous, ds.selected[size_t(previous)] ? kSelectedAttr : text);
      const int step = dir < 0 ? -1 : 1;
      if (dir) current = (current + dir + n) % n;
      int tries = 0;
      while (tries < n && (window_line_blank(lines[size_t(current)]) || ds.selected[size_t(current)])) {
        current = (current + step + n) % n;
        ++tries;
      }
      if (n == 0 || tries == n) return;
      draw_window_line(wb, lines[size_t(current)], current, shown);
      cursor_set(lib, ds.window.rect.top + current, ds.window.rect.left);
      previous = current;
      uint16_t k = wait_key_taken(wb);
      uint8_t c = uint8_t(k), scan = uint8_t(k >> 8);
      if (c == '\r' || (c == 0 && (scan == kScanRight || scan == kScanDown))) {
        dir = 1;
      } else if (c == 0 && (scan == kScanUp || scan == kScanLeft)) {
        dir = -1;
      } else if (c == 0 && scan == kScanEnd) {
        ds.selected[size_t(current)] = 1;
        dir = 1;
      } else if (c == 0 && scan == kScanHome) {
        draw_design_window(wb);
        restart = true;
        break;
      } else if (c == 0x1B || (c == 0 && scan == kScanPgUp)) {
        draw_window_line(wb, lines[size_t(current)], current, ds.selected[size_t(current)] ? kSelectedAttr : text);
        return;
      } else {
        error_beep(wb);
        dir = 0;
      }
    }
  }
}

void start_choice(Workbench& wb, int line) {
  WindowDesign& ds = wb.designer;
  wb.rec.choice_nesting = 0;
  emit_line(wb, kChoiceSeparator);
  const char* text = ds.choices[size_t(line)].data();
  emit_line(wb, choice_statement(line, text));
  std::string hint = choice_hint(text);
  ds.hint.fill(0);
  hint.copy(ds.hint.data(), ds.hint.size() - 1);
  wb.main_menu.hint1 = ds.hint.data();
  wb.main_menu.hint2 = kChoiceHintNext;
  ++ds.choices_processed;
  wb.rec.choice_nesting = 1;
  wb.menu.redraw = true;
}

void next_choice_line(Workbench& wb) {
  WindowDesign& ds = wb.designer;
  if (ds.current_choice < 0) {
    error_beep(wb);
    return;
  }
  for (int i = ds.current_choice + 1; i < kWindowTextLines; ++i) {
    if (!ds.selected[size_t(i)]) continue;
    ds.current_choice = i;
    start_choice(wb, i);
    return;
  }
  wb.rec.choice_nesting = 0;
  ds.current_choice = -1;
  wb.main_menu.design_cell = nullptr;
  wb.main_menu.hint1 = nullptr;
  wb.main_menu.hint2 = nullptr;
  wb.menu.redraw = true;
  emit_line(wb, kChoiceSeparator);
  emit_line(wb, kEndChoice);
}

int design_window_or_menu(Workbench& wb, int c) {
  Library& lib = wb.lib;
  WindowDesign& ds = wb.designer;
  const bool top = c < 0;
  if (top) ds.selected.fill(0);
  if (design_screen(wb, ds.window.rect, kDesignNewWindow | kDesignMenuOnTop, kDesignTitle) == kResultEsc) return 0;
  const ScreenRect& w = ds.window.rect;
  if (top) {
    draw_design_window(wb);
    lib.keys.help_context = help::is_menu;
    prompt_open(wb, kIsMenuPrompt);
    uint8_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
      answer = char_upper(uint8_t(wait_key_taken(wb)));
      if (answer != 'Y' && answer != 'N') error_beep(wb);
    }
    prompt_close(wb);
    if (answer == 'Y') select_choice_lines(wb);
  }
  emit_line(wb, window_line(w, ds.text_attr, ds.border_style, ds.border_attr));
  std::vector<std::string> strings = window_string_lines(window_text(wb), w, ds.text_attr);
  int first = -1;
  for (size_t i = 0; i < strings.size(); ++i) {
    emit_line(wb, strings[i]);
    if (!top || !ds.selected[i]) continue;
    std::string t = choice_text(strings[i]);
    ds.choices[i].fill(0);
    t.copy(ds.choices[i].data(), kChoiceTextMax);
    if (first < 0) first = int(i);
  }
  if (top && first >= 0) {
    ds.current_choice = first;
    ds.choices_processed = 0;
    emit_line(wb, kEndWindowChoices);
    start_choice(wb, first);
    wb.main_menu.design_cell = kChoiceCell;
    return -1;
  }
  emit_line(wb, kEndWindow);
  if (event_menu(wb, EventKind::Wait, true) != 0) emit_line(wb, kRemove);
  return -1;
}

}  // namespace kx::workbench
