#include "workbench/main_menu.h"

#include <iterator>

#include "workbench/designer_menus.h"
#include "workbench/event_menu.h"
#include "workbench/files_options.h"
#include "workbench/keypad_menu.h"
#include "workbench/prompt.h"
#include "workbench/run.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr char kTitle[] = " TUTRIX kx\xFD Main menu ";
constexpr char kWait[] = "\r\n  Wait...";
constexpr char kWhenever[] = "\r\n Whenever\xFF\xFF";
constexpr char kWheneverOpen[] = "\r\n\xFF\x70 Whenever\xFF\xFF";
constexpr char kTeachOff[] = "  Teach\r\n  Keys =\r\n  \xFF\x70 OFF \xFF\xFF";
constexpr char kTeachHit[] = "  Teach\r\n  Keys =\r\n  \xFF\x70 HIT \xFF\xFF";
constexpr char kTeachType[] = "  Teach\r\n  Keys =\r\n  \xFF\x70 TYPE \xFF\xFF";
constexpr char kCapture[] = "\r\n Capture";
constexpr char kDesign[] = "Design a\r\nwindow or\r\n a menu";
constexpr char kEdit[] = "\r\n  Edit";
constexpr char kFiles[] = "  Files\r\n    &\r\n Options";
constexpr char kRunUnmodified[] = "         \xFF\xF0\x01\xFF\xFF\r\n   Run";  // a blinking face above the label
constexpr char kRun[] = "\r\n   Run";
constexpr char kMessage[] = " Hit space to resume ";
constexpr char kHint1[] = "Use shift-cursor keys to move";
constexpr char kHint2[] = " the menu";

MenuDescription description(const Workbench& wb) {
  static constexpr const char* kTeach[] = {kTeachOff, kTeachHit, kTeachType};
  const MainMenuTexts& t = wb.main_menu;
  MenuDescription d;
  d.text = {kTitle,
            kWait,
            wb.rec.whenever_open ? kWheneverOpen : kWhenever,
            kTeach[int(wb.rec.teach)],
            kCapture,
            kCellHelp,
            t.design_cell ? t.design_cell : kDesign,
            kEdit,
            kFiles,
            run_cell(wb),
            kMessage,
            t.hint1 ? t.hint1 : kHint1,
            t.hint2 ? t.hint2 : kHint2};
  return d;
}

// ---- actions ----------------------------------------------------------------

void to_background(Workbench& wb) { wb.shell->send_to_background(); }

void wait_action(Workbench& wb) {
  if (event_menu(wb, EventKind::Wait, false) == 0) abandon(wb.lib);
}

void whenever_action(Workbench& wb) {
  if (wb.rec.whenever_open) {
    // Cleared first: "endwhen" stands at the indentation of its opening line.
    wb.rec.whenever_open = 0;
    emit_line(wb, "endwhen");
    return;
  }
  if (event_menu(wb, EventKind::Whenever, false) != 0) wb.rec.whenever_open = 1;
}

void teach_action(Workbench& wb) { cycle_teach_keys(wb); }

void capture_action(Workbench& wb) { event_menu(wb, EventKind::Capture, false); }

void files_action(Workbench& wb) {
  // Files & Options needs DOS; it is refused after a pop-up over a busy DOS.
  if (wb.dos_usable == 0) {
    error_beep(wb);
    return;
  }
  files_and_options(wb);
}

void design_action(Workbench& wb) { design_window_or_menu(wb, wb.designer.current_choice); }

void next_choice_action(Workbench& wb) { next_choice_line(wb); }

void run_action(Workbench& wb) { run_procedure(wb); }

struct Action {
  int result;
  int help;  // 0: the context stays
  void (*run)(Workbench&);
};

constexpr Action kActions[] = {
    {' ', 0, to_background},
    {kResultEsc, 0, to_background},
    {kResultCell + 1, help::wait, wait_action},
    {kResultCell + 2, help::whenever, whenever_action},
    {kResultCell + 3, help::teach_keys, teach_action},
    {kResultCell + 4, help::capture, capture_action},
    {kResultCell + 6, help::design, design_action},
    {kResultCell + 7, help::edit, edit_program},
    {kResultCell + 8, help::files_options, files_action},
    {kResultCell + 9, help::run, run_action},
    {kScanCtrlRight, 0, next_choice_action},
};

void ctrl_home(Workbench& wb) {
  if (++wb.ctrl_home_count < kCtrlHomeToRemove) {
    error_beep(wb);
    return;
  }
  wb.ctrl_home_count = 0;
  wb.shell->restore_user_screen();
  wb.shell->remove_workbench();
  // DOS kept the memory: the workbench stays, and its menu comes back.
  wb.shell->save_user_screen();
  wb.menu.redraw = true;
}

}  // namespace

const char* run_cell(const Workbench& wb) { return wb.text.modified ? kRun : kRunUnmodified; }

void edit_program(Workbench& wb) {
  Library& lib = wb.lib;
  pc::Memory& mem = wb.m.mem;
  const ScreenRect& full = kWholeScreen;
  mem.write16(wb.at(layout::edit_window), uint16_t(full.rows_m1));
  mem.write16(wb.at(layout::edit_window + 2), uint16_t(full.cols_m1));
  mem.write16(wb.at(layout::edit_window + 4), uint16_t(full.left));
  mem.write16(wb.at(layout::edit_window + 6), uint16_t(full.top));
  EditDescriptor& d = wb.program_edit;
  d.text = layout::text;
  d.window = layout::edit_window;
  d.text_attr = lib.screen.normal_attr;
  d.mode = 0;
  d.capacity = kTextLimit;
  if (!wb.editor.insertion.on) d.current_line = -1;
  if (edit_text(lib, wb.ds, d, wb.editor)) wb.text.modified = true;
  uint16_t n = 0;
  while (n < kTextLimit && mem.read8(wb.at(uint16_t(layout::text + n))) != 0) ++n;
  set_text_length(wb, n);
  if (wb.editor.insertion.exit_point >= n) wb.editor.insertion.on = false;
  user_screen_restore_rect(wb, full);
  wb.menu.redraw = true;
}

void set_attributes(Workbench& wb) {
  ScreenState& s = wb.lib.screen;
  const bool colour = s.video_seg == kColourSegment;
  s.normal_attr = colour ? 0x1E00 : 0x0700;
  s.highlight_attr = colour ? 0x1B00 : 0x7000;
  s.current_attr = s.normal_attr;
  s.frame_attr = s.normal_attr;
}

void main_menu_pass(Workbench& wb) {
  Library& lib = wb.lib;
  video_detect(lib);
  set_attributes(wb);
  console_set_window(lib, nullptr);
  shift_flags_set(lib, uint16_t(shift_flags_get(lib) & 0x4040));
  flush_staging_line(wb);
  lib.keys.help_context = help::main_menu;
  const MenuDescription d = description(wb);
  const int r = keypad_menu(wb, d);
  discard_keys(wb);
  if (r == kResultCtrlHome) {
    ctrl_home(wb);
    return;
  }
  wb.ctrl_home_count = 0;
  for (const Action& a : kActions) {
    if (a.result != r) continue;
    if (a.help) lib.keys.help_context = uint16_t(a.help);
    a.run(wb);
    return;
  }
  error_beep(wb);
}

void main_menu_loop(Workbench& wb) {
  for (;;) checkpoint_set(wb.lib, [&wb] { main_menu_pass(wb); });
}

}  // namespace kx::workbench
