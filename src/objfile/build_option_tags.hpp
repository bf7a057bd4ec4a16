// The tags of the build options an object file carries (its BuildOptions record): the image
// header settings the source recorded (`!nex`, `!tlx`) and the label that starts a linked
// image's tests. The one list of them; the assembler writes and the linker reads these.
// Constants only.
#pragma once

#include <cstdint>

namespace morvane::build_option_tag {

inline constexpr std::uint16_t kTlxKind = 1, kTlxEntry = 2, kTlxRelocatable = 3, kTlxPage = 4;
inline constexpr std::uint16_t kNexVersion = 16, kNexBank = 17, kNexScreenOff = 18;
// By element of the bar setting: the 3rd value of a statement goes to element 3, the 4th to 2.
inline constexpr std::uint16_t kNexBar0 = 19, kNexBar1 = 20, kNexBar2 = 21, kNexBar3 = 22;
inline constexpr std::uint16_t kNexPreserve = 23, kNexBorder = 24;
inline constexpr std::uint16_t kNexCore0 = 25, kNexCore1 = 26, kNexCore2 = 27;
inline constexpr std::uint16_t kNexEntryBank = 28, kNexCrc = 29, kNexRam = 30, kNexFileHandle = 31;
// Symbol names the link turns into values: the start address, the stack pointer, the entry
// bank and the file-handle word (`!nex cfg`).
inline constexpr std::uint16_t kNexPcName = 38, kNexSpName = 39, kNexEntryName = 40, kNexFileHandleName = 41;
// The label at which a linked image may start its tests.
inline constexpr std::uint16_t kTestsReady = 48;

}  // namespace morvane::build_option_tag
