#include "pc/dos/catalogue.h"

#include <algorithm>

#include "pc/dos/names.h"

namespace pc::dos {

void ProgramCatalogue::add(NativeProgram p) {
  p.name = upper(p.name);
  p.extension = upper(p.extension);
  auto it = std::find_if(programs_.begin(), programs_.end(), [&](const NativeProgram& q) { return q.name == p.name; });
  if (it != programs_.end())
    *it = std::move(p);
  else
    programs_.push_back(std::move(p));
}

const NativeProgram* ProgramCatalogue::find(std::string_view file_name) const {
  std::string n = upper(file_name);
  size_t dot = n.find('.');
  if (dot != std::string::npos) {
    std::string ext = n.substr(dot + 1);
    if (ext != "EXE" && ext != "COM") return nullptr;
    n.resize(dot);
  }
  for (const auto& p : programs_)
    if (p.name == n) return &p;
  return nullptr;
}

std::vector<NativeProgram>& standard_programs() {
  static std::vector<NativeProgram> list;
  return list;
}

}  // namespace pc::dos
