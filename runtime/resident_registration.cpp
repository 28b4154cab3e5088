// XRUNKIT.EXE in every machine's program catalogue.  Kept in a file of its
// own in an object library: a static library would drop it from the link.
#include "runtime/resident.h"

namespace {
const pc::dos::ProgramRegistration kRegistration{kx::runtime::xrunkit_program()};
}
