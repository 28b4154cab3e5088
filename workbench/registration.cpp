// XTUTRIX.EXE in every machine's program catalogue.  Kept in a file of its
// own in an object library: a static library would drop it from the link.
#include "workbench/resident.h"

namespace {
const pc::dos::ProgramRegistration kRegistration{kx::workbench::xtutrix_program()};
}
