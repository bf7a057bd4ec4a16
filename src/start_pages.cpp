// The program's entry point in the position-independent static build: it asks the kernel for
// the written data pages in one call before the C library's start-up adds the load address to
// every pointer in them.
//
// Those pages are mapped from the program file, copy on write. The start-up reads each pointer
// before it writes it back, so every page is first mapped read-only and then copied on the
// write: two faults and a flush of the address translation for each page, the costliest
// thing a short run does (under a virtual machine about 80 microseconds a page, some 30 pages).
// One MADV_POPULATE_WRITE copies them all at once (about 10 microseconds a page).
//
// The code runs before relocation and before the C library is set up: it reads the program's
// own headers through a link-time address, calls the kernel directly, and touches nothing that
// needs relocating; it is built without the stack protector, which is not set up yet. A kernel
// without the request (before 5.14) refuses it, and the pages are faulted in as before.
// MORVANE_DATA_PREFAULT=off in the environment skips the request.
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// The program's own ELF header, placed by the linker at the start of the first loaded segment.
extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

// The C library's entry point, which the stub below continues to.
void _start();

__attribute__((visibility("hidden"), used, no_stack_protector)) void morvane_prefault_data(const std::uintptr_t* stack) {
  // The stack at entry: argc, the arguments, a null, the environment, a null.
  const std::uintptr_t argc = stack[0];
  for (const std::uintptr_t* entry = stack + argc + 2; *entry != 0; ++entry) {
    const char* setting = reinterpret_cast<const char*>(*entry);
    const char* name = "MORVANE_DATA_PREFAULT=off";
    while (*name != '\0' && *setting == *name) {
      ++setting;
      ++name;
    }
    if (*name == '\0' && *setting == '\0') return;
  }
  const auto* const header = &__ehdr_start;
  const auto* const segments =
      reinterpret_cast<const ElfW(Phdr)*>(reinterpret_cast<std::uintptr_t>(header) + header->e_phoff);
  // The load address: where the segment that starts with the header was placed, less its
  // link-time address.
  std::uintptr_t base = reinterpret_cast<std::uintptr_t>(header);
  for (std::size_t i = 0; i < header->e_phnum; ++i)
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) base -= segments[i].p_vaddr;
  for (std::size_t i = 0; i < header->e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    // Only the part read from the file: the zero-filled rest costs nothing until it is used.
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0 || segment.p_filesz == 0) continue;
    const std::uintptr_t page = 4096;
    const std::uintptr_t start = (base + segment.p_vaddr) & ~(page - 1);
    const std::uintptr_t end = (base + segment.p_vaddr + segment.p_filesz + page - 1) & ~(page - 1);
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(28L /* madvise */), "D"(start), "S"(end - start), "d"(23L /* MADV_POPULATE_WRITE */)
                 : "rcx", "r11", "memory");
    (void)result;
  }
}

}  // extern "C"

// The entry point: %rsp points at argc and %rdx holds a function for atexit (from a dynamic
// loader; zero here). Both reach _start as they came.
asm(R"(
  .text
  .globl morvane_entry
  .type morvane_entry, @function
morvane_entry:
  .cfi_startproc
  .cfi_undefined rip
  mov %rdx, %r12
  mov %rsp, %rdi
  call morvane_prefault_data
  mov %r12, %rdx
  jmp _start
  .cfi_endproc
  .size morvane_entry, . - morvane_entry
)");
