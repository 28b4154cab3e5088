// Fixed sizes of the compiler's tables and buffers.
#pragma once

namespace kx::compiler::limits {

inline constexpr int kImageBuffer = 12499;      // code from below, strings from above
inline constexpr int kLineChars = 129;          // characters kept of a source line
inline constexpr int kTokenChars = 130;         // bytes of token text
inline constexpr int kNameChars = 8;            // significant characters of a name
inline constexpr int kSymbols = 300;            // usable symbol entries (one more ends the table)
inline constexpr int kForwardRefs = 201;        // forward-reference records
inline constexpr int kNumericVariables = 200;   // user numeric variables 0..199
inline constexpr int kStringVariables = 200;    // user string variables allotted by name
inline constexpr int kNesting = 51;             // block nesting stack
inline constexpr int kDefaultArraySize = 10;
inline constexpr int kElements = 166;           // expression element records
inline constexpr int kMenuLines = 25;
inline constexpr int kPrinterPage = 60;         // printer lines per page
inline constexpr int kProgramText = 16000;      // program text the workbench holds

}  // namespace kx::compiler::limits
