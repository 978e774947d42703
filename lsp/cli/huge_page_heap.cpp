#include "lsp/cli/huge_page_heap.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace qel::lsp {

namespace {

constexpr const char* tunables_variable = "GLIBC_TUNABLES";
constexpr std::string_view huge_page_tunable = "glibc.malloc.hugetlb";
// How much more than asked for the heap takes from the system each time it grows. The C library
// advises huge pages only for what it maps in one piece at least that large: the heap of a helper
// thread is mapped at its first allocation and then grown in small steps of plain pages, so with
// the default pad every piece a parser thread allocated was first touched page by page. A pad the
// size of such a heap (64 MiB) maps the whole of it, huge pages and all, at once. Nothing of it
// is resident until touched.
constexpr std::string_view top_pad_tunable = "glibc.malloc.top_pad";
constexpr std::string_view top_pad_value = "67108864";
// Set in the program started again: that it was, and the tunables the user had, if any.
constexpr const char* restarted_variable = "QEL_LSP_HEAP_RESTARTED";
constexpr const char* saved_tunables_variable = "QEL_LSP_USER_TUNABLES";

// Huge pages for a heap that asks for them: the kernel's mode is `madvise` or `always`.
[[maybe_unused]] bool kernel_gives_huge_pages_on_request() {
    int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    std::string_view modes(buf, static_cast<std::size_t>(n));
    return modes.find("[madvise]") != std::string_view::npos ||
           modes.find("[always]") != std::string_view::npos;
}

[[maybe_unused]] void put_back_user_tunables() {
    if (const char* saved = std::getenv(saved_tunables_variable)) {
        ::setenv(tunables_variable, saved, 1);
    } else {
        ::unsetenv(tunables_variable);
    }
    ::unsetenv(saved_tunables_variable);
    ::unsetenv(restarted_variable);
}

} // namespace

std::optional<std::string> tunables_with_huge_page_heap(const char* current) {
    std::string_view tunables = current != nullptr ? current : "";
    bool pad_set = false;
    // Entries are `name=value`, separated by colons.
    for (std::size_t at = 0; at <= tunables.size();) {
        std::size_t end = tunables.find(':', at);
        if (end == std::string_view::npos) {
            end = tunables.size();
        }
        std::string_view entry = tunables.substr(at, end - at);
        std::string_view name = entry.substr(0, entry.find('='));
        if (name == huge_page_tunable) {
            return std::nullopt;
        }
        pad_set = pad_set || name == top_pad_tunable;
        at = end + 1;
    }
    std::string out(tunables);
    auto add = [&out](std::string_view name, std::string_view value) {
        if (!out.empty()) {
            out += ':';
        }
        out.append(name).append("=").append(value);
    };
    add(huge_page_tunable, "1");
    if (!pad_set) {
        add(top_pad_tunable, top_pad_value);
    }
    return out;
}

void restart_with_huge_page_heap(char** argv) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (std::getenv(restarted_variable) != nullptr) {
        put_back_user_tunables();
        return;
    }
    const char* user = std::getenv(tunables_variable);
    std::optional<std::string> tunables = tunables_with_huge_page_heap(user);
    if (!tunables || argv == nullptr || argv[0] == nullptr ||
        !kernel_gives_huge_pages_on_request()) {
        return;
    }
    if (user != nullptr) {
        ::setenv(saved_tunables_variable, user, 1);
    }
    ::setenv(restarted_variable, "1", 1);
    ::setenv(tunables_variable, tunables->c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Could not start again: go on as started.
    put_back_user_tunables();
#else
    (void)argv;
#endif
}

} // namespace qel::lsp
