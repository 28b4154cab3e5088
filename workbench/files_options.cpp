#include "workbench/files_options.h"

#include <cstring>

#include "workbench/keypad_menu.h"
#include "workbench/main_menu.h"
#include "workbench/prompt.h"
#include "workbench/run.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr char kTitle[] = " Files & Options ";
constexpr char kRedefine[] = "Redefine\r\nattention\r\n   key";
constexpr char kLoadNew[] = "Load new\r\n program\r\nfrom disk";
constexpr char kAppend[] = " Append\r\n program\r\nfrom disk";
constexpr char kChangeDir[] = " Change\r\n current\r\ndirectory";
constexpr char kListing[] = " Change\r\n listing\r\n options ";
constexpr char kEdit[] = "\r\n  Edit";
constexpr char kSave[] = "  Save\r\n program\r\nto disk";
constexpr char kMessage[] = "  Hit Esc for main menu  ";

constexpr char kListingTitle[] = " Listing options ";
constexpr char kListOff[] = "   List\r\n    =\r\n   OFF";
constexpr char kListOn[] = "   List\r\n    =\r\n   ON";
constexpr char kFinishListing[] = " Finish\r\n listing\r\n options";
constexpr char kPrintOff[] = "  Print\r\n    =\r\n   OFF";
constexpr char kPrintOn[] = "  Print\r\n    =\r\n   ON";
constexpr char kDebugOff[] = "  Debug\r\n    =\r\n   OFF";
constexpr char kDebugOn[] = "  Debug\r\n    =\r\n   ON";

// The keypad's scan codes as the menu reads them here (Num Lock off).
constexpr uint8_t kScanKeypadFirst = 0x47, kScanKeypadLast = 0x51;
constexpr uint8_t kScanKeypadMinus = 0x4A;

// "Label" in the normal attribute and the value in the highlighted one,
// centred on `row`.
void centred_pair(Library& lib, int row, const char* label, const char* value) {
  int len = int(std::strlen(label) + std::strlen(value));
  console_goto(lib, row, (kScreenCols - len) / 2);
  uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = lib.screen.normal_attr;
  console_printf(lib, "%s", label);
  lib.screen.current_attr = lib.screen.highlight_attr;
  console_printf(lib, "%s", value);
  lib.screen.current_attr = saved;
}

enum class Next { Stay, Leave, Run };

Next files_pass(Workbench& wb, Files& f) {
  Library& lib = wb.lib;
  // A message or prompt of the last pass may have left the console
  // elsewhere.
  console_set_window(lib, nullptr);
  lib.screen.current_attr = lib.screen.normal_attr;
  screen_clear(lib);
  MenuDescription d;
  d.text = {kTitle, kRedefine, kLoadNew, kAppend, kChangeDir, kCellHelp, kListing, kEdit, kSave, run_cell(wb),
            kMessage, "", ""};
  wb.menu.redraw = true;
  keypad_menu_draw(wb, d);
  centred_pair(lib, kCurrentDirectoryRow, "Current directory is ", f.state.directory);
  if (f.state.current_file[0]) centred_pair(lib, kCurrentFileRow, "Current file is ", f.state.current_file);
  lib.keys.help_context = help::files_options;
  uint16_t key = wait_key_taken(wb);
  uint8_t c = uint8_t(key), scan = uint8_t(key >> 8);
  if (c == ' ' || c == 0x1B) return Next::Leave;
  if (c != 0 || scan < kScanKeypadFirst || scan > kScanKeypadLast) return Next::Stay;
  pc::Memory& mem = wb.m.mem;
  switch (scan) {
    case 0x47:  // 7
      wb.definition_pending = true;
      wb.shell->define_attention_key_if_pending();
      break;
    case 0x48:  // 8
      lib.keys.help_context = help::load_new;
      // Only the length: Esc in the picker brings the old text back.
      f.program.set_length(mem, 0);
      f.program.insertion = false;
      load_program(f, false);
      break;
    case 0x49:  // 9
      lib.keys.help_context = help::append;
      load_program(f, true);
      break;
    case 0x4B:  // 4
      lib.keys.help_context = help::change_directory;
      change_directory(f);
      break;
    case 0x4C:  // 5
      no_help_box(wb);
      break;
    case 0x4D:  // 6
      lib.keys.help_context = help::listing_options;
      listing_options(wb);
      break;
    case 0x4F:  // 1
      lib.keys.help_context = help::edit;
      edit_program(wb);
      if (program_name(mem, f.program).empty()) f.state.current_file[0] = 0;
      break;
    case 0x50:  // 2
      lib.keys.help_context = help::save;
      save_program(f);
      break;
    case 0x51:  // 3
      return Next::Run;
    case kScanKeypadMinus:
    case kScanKeypadPlus: console_putc(lib, 7); break;
    default: break;
  }
  return Next::Stay;
}

}  // namespace

Files files_of(Workbench& wb) {
  ProgramTextView view{wb.at(layout::text), wb.at(layout::text_length), wb.at(layout::program_name),
                       wb.text.modified, wb.editor.insertion.on};
  return Files{wb.lib, wb.files, view, {[&wb](const char* text) { prompt_open(wb, text); }}};
}

void files_and_options(Workbench& wb) {
  Files f = files_of(wb);
  files_visit_begin(f);
  const ScreenRect saved_menu = wb.menu.window;
  wb.menu.window.left = kFilesMenuLeft;
  wb.menu.window.top = kFilesMenuTop;
  Next next = Next::Stay;
  while (next == Next::Stay) checkpoint_set(wb.lib, [&] { next = files_pass(wb, f); });
  console_set_window(wb.lib, nullptr);
  wb.menu.window = saved_menu;
  wb.menu.redraw = true;
  files_visit_end(f);
  if (next == Next::Run) {
    wb.lib.keys.help_context = help::run;
    // The main menu's checkpoint was replaced by this visit's: Run's Esc
    // at the pause prompt comes back here, and the main menu follows.
    checkpoint_set(wb.lib, [&wb](int returns) {
      if (returns == 0) run_procedure(wb);
    });
  }
}

void listing_options(Workbench& wb) {
  compiler::ListingOptions& o = wb.listing;
  for (;;) {
    MenuDescription d;
    d.text = {kListingTitle, o.list ? kListOn : kListOff, "", kFinishListing, "", kCellHelp, "",
              o.print ? kPrintOn : kPrintOff, "", o.debug ? kDebugOn : kDebugOff, kMessage, "", ""};
    switch (keypad_menu(wb, d)) {
      case kResultCell + 1: o.list = !o.list; break;
      case kResultCell + 7: o.print = !o.print; break;
      case kResultCell + 9: o.debug = !o.debug; break;
      case kResultCell + 3:
      case kResultEsc: return;
      default: error_beep(wb); break;
    }
  }
}

}  // namespace kx::workbench
