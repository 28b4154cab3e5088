// The procedure image as the runtime names it: the one type and file form
// of the image layer.
#pragma once

#include "image/kxc.h"

namespace kx::runtime {
using image::KxcResult;
using image::KxcStatus;
using image::parse_kxc;
using image::ProcedureImage;
using image::write_kxc;
}  // namespace kx::runtime
