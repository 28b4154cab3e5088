// What the editor asks of the workbench around it.
#include "workbench/designer_menus.h"
#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

std::string_view WorkbenchEditorHost::program_header() const { return kProgramHeader; }

void WorkbenchEditorHost::recorder_reset() { workbench::recorder_reset(wb_); }

void WorkbenchEditorHost::prompt_box_open(int inside_top) { prompt_box_at(wb_, inside_top); }

void WorkbenchEditorHost::dialog_closed() { edit_dialog_closed(wb_); }

uint8_t WorkbenchEditorHost::choose_colour(uint8_t current) { return choose_text_colour(wb_, current); }

}  // namespace kx::workbench
