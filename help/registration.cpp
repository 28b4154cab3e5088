// KXHELP.EXE in every machine's program catalogue.  Kept in a file of its
// own in an object library: a static library would drop it from the link.
#include "help/kxhelp.h"

namespace {
const pc::dos::ProgramRegistration kRegistration{kx::help::kxhelp_program()};
}
