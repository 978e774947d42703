#pragma once

// Indexing a package allocates a few hundred megabytes in small pieces, and first touching them
// page by page cost a third of the CPU of a start-up. The C library backs its heap with huge
// pages when asked, but only through its tunables, which it reads once as the program starts;
// so the program starts itself again, once, with them set.

#include <optional>
#include <string>

namespace qel::lsp {

// The C library's tunables with huge pages asked for, and the heap grown in pieces large enough
// to get them (unless the user chose how much it grows by), or none when they already say how the
// heap should be backed (whoever set that knows better).
std::optional<std::string> tunables_with_huge_page_heap(const char* current);

// Runs the program again with the heap backed by huge pages, when the kernel gives them to a
// program that asks and this one has not been started so already. Returns when it does not
// (or cannot); the environment is then as it was. In the program started again, it puts back
// the tunables the user had and returns.
void restart_with_huge_page_heap(char** argv);

} // namespace qel::lsp
