// IRQBASE.EXE in every machine's program catalogue.  Kept in a file of its
// own in an object library: a static library would drop it from the link.
#include "irqbase/irqbase.h"

namespace {
using kx::irqbase::Build;
const pc::dos::ProgramRegistration kRegistration{kx::irqbase::irqbase_program()};
const pc::dos::ProgramRegistration k211{kx::irqbase::irqbase_program(Build::b211)};
const pc::dos::ProgramRegistration k212a{kx::irqbase::irqbase_program(Build::b212a)};
const pc::dos::ProgramRegistration k212b{kx::irqbase::irqbase_program(Build::b212b)};
}
