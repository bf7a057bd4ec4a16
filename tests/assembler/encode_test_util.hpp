// Encodes one instruction line through the real lexer, statement cursor and operand items,
// and renders the items to bytes the way the writer would at address 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "assembler/instruction_facts.hpp"

namespace morvane::test {

struct EncodeSwitches {
  bool z80n = false;
  bool cspect = false;
};

struct EncodedLine {
  std::vector<std::uint8_t> bytes;
  std::optional<AsmDiagnostic> error;  // the encoder's failure, or a rendering failure
  std::vector<AsmDiagnostic> warnings;
  std::optional<InstructionFacts> facts;  // what the encoder reports about the form it chose
  std::optional<std::int64_t> tstates;    // what the line adds to the total
  std::size_t tokens_left = 0;            // tokens the encoder left for a further statement
  bool is_jump = false;                   // the form's target is relocated
};

EncodedLine encode_line(const std::string& line, EncodeSwitches switches = {});
std::string hex_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace morvane::test
