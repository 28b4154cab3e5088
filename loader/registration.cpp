// INKIT.EXE in every machine's program catalogue.  Kept in a file of its
// own in an object library: a static library would drop it from the link.
#include "loader/loader.h"

namespace {
const pc::dos::ProgramRegistration kRegistration{kx::loader::inkit_program()};
}
