// Assembles each line of a file on its own (z80n and cspect switches on) and prints one result
// line per input line: "OK <hex bytes>" or "ERR E<code> <message>". The peer comparison script
// reads it next to GNU as's bytes for the same forms.
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"

namespace {

std::string assemble_one(const std::string& line) {
  morvane::Assembler assembler = morvane::assembler_new();
  assembler.ctx.session.z80n = true;
  assembler.cspect = true;
  auto first = morvane::asm_assemble_in_memory(assembler, " " + line + "\n", "form.asm");
  if (!first) return fmt::format("ERR E{} {}", first.error().code, first.error().message);
  if (!assembler.errors.empty())
    return fmt::format("ERR E{} {}", assembler.errors.front().code, assembler.errors.front().message);
  auto driven = morvane::asm_pass_driver(assembler);
  if (!driven) return fmt::format("ERR E{} {}", driven.error().code, driven.error().message);
  std::string out = "OK";
  for (std::uint8_t b : assembler.emitter.memory.code) out += fmt::format(" {:02X}", b);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: peer_assemble <forms file>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "peer_assemble: cannot open " << argv[1] << "\n";
    return 2;
  }
  std::string line;
  while (std::getline(in, line)) std::cout << assemble_one(line) << "\n";
  return 0;
}
