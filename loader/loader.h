// INKIT, the loader: finds a compiled procedure file (named on the command
// line or picked from a list), reads its two areas into the caller's data
// segment and hands them with the parameter list to the resident runtime
// through its API.  The dialogue that does this (common/procedure_dialogue.h)
// is also the runtime's file menu.
#pragma once

#include <cstdint>
#include <functional>

#include "common/library.h"
#include "common/procedure_dialogue.h"
#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::loader {

// The dialogue lives in the common library, shared with the runtime's file
// menu; INKIT names it as its own.
using common::DialogueResult;
using common::Dialogue;
using common::ImageBuffer;
using common::kCorruptFormat;
using common::kExtension;
using common::kMaxParameters;
using common::kParameterAreaSize;
using common::kParameterListBytes;
using common::kRunMode;
using common::kStartPrompt;
using common::kStartPromptColumn;
using common::kStartPromptRow;
using common::loader_dialogue;
using common::read_image;
using common::RunRequest;
using common::show_title;

inline constexpr char kNotResident[] = "XRUNKIT must be run before INKIT\x07\x07";
inline constexpr char kInsufficientMemory[] = "\r\nInsufficient memory to load this program\x07";

// The program as EXEC runs it (registered as INKIT.EXE).
int inkit_main(pc::dos::Process& p);
pc::dos::NativeProgram inkit_program();

}  // namespace kx::loader
