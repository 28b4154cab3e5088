#include "help/viewer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kx::help {

using common::Library;
using common::ScreenRect;
using common::kScreenCols;
using common::kScreenRows;

namespace {

// A whole-screen save: two bytes a cell and the terminating zero.
using ScreenSave = std::array<uint8_t, 2 * common::kScreenCells + 1>;

// Writes at most `max` bytes of `text` from (row, col) in attribute `attr`,
// never past the end of the row and never off the screen.
void put_text(Library& lib, const uint8_t* text, size_t max, int row, int col, uint8_t attr) {
  if (row < 0 || row >= kScreenRows || col >= kScreenCols) return;
  if (col < 0) col = 0;
  const size_t n = std::min({std::strlen(reinterpret_cast<const char*>(text)), max, size_t(kScreenCols - col)});
  if (n == 0) return;
  uint8_t field[kScreenCols + 1] = {};
  std::memcpy(field, text, n);
  lib.screen.current_attr = uint16_t(attr << 8);
  common::screen_write_field(lib, field, int(n) - 1, col, row);
}

struct TitlePlace {
  int row, col;
};

TitlePlace title_place(const Topic& t, const uint8_t* title) {
  const ScreenRect w = clip_to_screen(t.window);
  const int len = int(std::strlen(reinterpret_cast<const char*>(title)));
  const int col = w.left + (w.cols_m1 - len) / 2;
  return {std::max(w.top - 1, 0), std::clamp(col, 0, kScreenCols - 1)};
}

int link_count(const Topic& t) {
  int n = 0;
  while (n < kMaxLinks && t.links[size_t(n)] != 0) ++n;
  return n;
}

const uint8_t* link_title(const HelpView& v, const Topic& t, int c) {
  static const uint8_t kNothing[1] = {0};
  const Topic* to = v.tables.find(t.links[size_t(c)]);
  return to ? v.at(to->title) : kNothing;
}

int slot_col(int c) { return kLinkSlotWidth * (c % kLinksPerRow); }
int slot_row(int c) { return kLinkRows.top + c / kLinksPerRow; }

}  // namespace

ScreenRect clip_to_screen(const ScreenRect& r) {
  ScreenRect c;
  c.top = int16_t(std::clamp<int>(r.top, 0, kScreenRows - 1));
  c.left = int16_t(std::clamp<int>(r.left, 0, kScreenCols - 1));
  c.rows_m1 = int16_t(std::min<int>(r.rows_m1, kScreenRows - 1 - c.top));
  c.cols_m1 = int16_t(std::min<int>(r.cols_m1, kScreenCols - 1 - c.left));
  return c;
}

void help_show_topic(Library& lib, const HelpView& view, int n) {
  const Topic* t = view.tables.find(n);
  if (!t) return;
  const ScreenRect w = clip_to_screen(t->window);
  lib.screen.frame_attr = uint16_t((t->frame_attr ? t->frame_attr : kDefaultFrameAttr) << 8);
  const bool visible = w.rows_m1 >= 0 && w.cols_m1 >= 0;
  if (visible) common::screen_frame(lib, kTopicFrameStyle, w);
  const TitlePlace p = title_place(*t, view.at(t->title));
  common::console_goto(lib, p.row, p.col);
  lib.screen.current_attr = uint16_t((t->text_attr ? t->text_attr : kDefaultTextAttr) << 8);
  if (visible) common::screen_write_text(lib, view.at(t->text), w);
}

void help_interactive(Library& lib, const HelpView& view, int first, const InteractiveHooks& hooks) {
  const uint16_t cursor = common::cursor_get(lib);
  ScreenSave saved;
  common::screen_save_rect(lib, saved.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  ScreenSave link_saved;
  uint16_t separator_attr = uint16_t(kFirstSeparatorAttr << 8);

  for (int n = first;;) {
    const Topic* t = view.tables.find(n);
    if (!t) break;
    common::screen_restore_rect(lib, saved.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
    lib.screen.frame_attr = separator_attr;
    common::screen_frame(lib, kSeparatorFrameStyle, kLinkRows);
    help_show_topic(lib, view, n);
    separator_attr = lib.screen.frame_attr;

    const uint8_t* title = view.at(t->title);
    const TitlePlace p = title_place(*t, title);
    put_text(lib, title, kScreenCols, p.row, p.col, kTitleAttr);
    const ScreenRect w = clip_to_screen(t->window);
    uint8_t footer[kFooterMax + 1 + kWorkLineSize + 1] = {};
    std::memcpy(footer, view.layout.footer, std::strlen(view.layout.footer));
    common::text_append_bounded(footer, common::bytes(" "), int(sizeof footer));
    common::text_append_bounded(footer, view.at(t->keyword), int(sizeof footer));
    put_text(lib, footer, kScreenCols, w.top + w.rows_m1 + 1, w.left + 1, kTitleAttr);

    // The link menu.
    lib.screen.current_attr = uint16_t(kLinkAreaAttr << 8);
    for (int r = kLinkRows.top; r <= kLinkRows.top + kLinkRows.rows_m1; ++r)
      common::screen_write_field(lib, "", kScreenCols - 1, 0, r);
    const int links = link_count(*t);
    for (int c = 0; c < links; ++c)
      put_text(lib, link_title(view, *t, c), kLinkTitleMax, slot_row(c), slot_col(c), kLinkAreaAttr);

    // The link area as an option line may have set it, as far as it is on
    // the screen.
    const ScreenRect area = clip_to_screen(view.layout.link_window);
    const bool area_visible = area.rows_m1 >= 0 && area.cols_m1 >= 0;
    const int last = links - 1;
    int c = 0;
    int next = -1;
    bool leave = false;
    while (next < 0 && !leave) {
      if (area_visible) common::screen_save_rect(lib, link_saved.data(), area);
      if (c >= 0 && c < links)
        put_text(lib, link_title(view, *t, c), kLinkTitleMax, slot_row(c), slot_col(c), kChoiceAttr);
      const uint16_t key = hooks.read_key ? hooks.read_key() : help_keys::esc;
      if (area_visible) common::screen_restore_rect(lib, link_saved.data(), area);
      const uint8_t ch = uint8_t(key);
      const uint8_t scan = uint8_t(key >> 8);
      const bool extended = ch == 0 || ch == 0xE0;
      bool moved = true;
      if (ch == help_keys::esc) {
        leave = true;
        moved = false;
      } else if (ch == help_keys::ctrl_r) {
        if (hooks.reload) hooks.reload();
        moved = false;
      } else if (ch == help_keys::enter) {
        // The tables may have been loaded again since the topic was drawn.
        const Topic* now = view.tables.find(n);
        next = (c < 0 || !now) ? 0 : now->links[size_t(std::min(c, kMaxLinks - 1))];
        if (next < 0) next = kMaxTopics;  // a negative link is no topic: the help ends
        moved = false;
      } else if (ch == help_keys::space || (extended && scan == help_keys::scan_right)) {
        c = c == last ? 0 : c + 1;
      } else if (extended && scan == help_keys::scan_left) {
        c = c == 0 ? last : c - 1;
      } else if (extended && scan == help_keys::scan_down) {
        if (c <= 5) c += kLinksPerRow;
      } else if (extended && scan == help_keys::scan_up) {
        if (c >= 5) c -= kLinksPerRow;
      } else if (extended && scan == help_keys::scan_home) {
        c = 0;
      } else if (extended && scan == help_keys::scan_end) {
        c = last;
      } else {
        common::console_putc(lib, 0x07);
        next = 0;
        moved = false;
      }
      if (moved && c > last) c = last;
    }
    if (leave) break;
    n = next;
  }

  common::screen_restore_rect(lib, saved.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  common::cursor_set(lib, cursor);
}

}  // namespace kx::help
