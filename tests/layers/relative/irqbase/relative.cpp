// Reaches a module beside its own by a relative path, which the include
// paths would not stop: the layer check must.
#include "../runtime/window.h"
