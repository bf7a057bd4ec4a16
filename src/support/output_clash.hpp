// The one check every writer makes before it writes: no output may be one of the files the
// command reads, nor one of its earlier outputs, through any spelling, symbolic or hard link;
// and no path may hold a NUL (the system would cut it there and write somewhere else).
// Pure apart from reading the file system; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

// A file a command reads or writes, with the words that name its role ("source file",
// "output file", "labels file", ...).
struct RoleFile {
  std::string_view role;
  std::string_view path;
};

enum class OutputClashKind { HoldsNul, NamesInput, NamesEarlierOutput };

struct OutputClash {
  OutputClashKind kind = OutputClashKind::NamesInput;
  std::size_t output = 0;  // index into the outputs (for HoldsNul with `in_inputs`, into the inputs)
  std::size_t other = 0;   // the input or the earlier output it names
  bool in_inputs = false;  // HoldsNul only: the path is one of the inputs
};

// True when the path holds a NUL character.
bool path_holds_nul(std::string_view path);

// The first path holding a NUL (inputs first), else the first output that names an input,
// else the first output that names an earlier output; none when the files are apart.
std::optional<OutputClash> find_output_clash(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs);

// The message a writer refuses with: "refusing to write `x`: it is the source file `y`; name
// another output file" and the like.
std::string output_clash_message(const OutputClash& clash, std::span<const RoleFile> inputs,
                                 std::span<const RoleFile> outputs);

// Both at once: the refusal message, or none.
std::optional<std::string> refuse_output_clash(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs);

}  // namespace morvane
