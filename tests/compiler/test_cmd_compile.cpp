#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace kx::compiler::testing {
namespace {

TEST(Listing, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace kx::compiler::testing
