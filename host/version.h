#pragma once
namespace kx {
inline constexpr const char* kVersion = "0.1.0";
}
