#include "core/cache_switch.hpp"
#include "lsp/cli/check.hpp"
#include "lsp/cli/command_line.hpp"
#include "lsp/cli/generate.hpp"
#include "lsp/cli/huge_page_heap.hpp"
#include "lsp/server/server.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/log.hpp"
#include "rpc/transport.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

int serve() {
#ifdef __GLIBC__
    // Four workers each with their own malloc arena hold on to freed memory four times over;
    // two arenas keep the footprint of large workspaces down at no cost in speed.
    mallopt(M_ARENA_MAX, 2);
#endif
    rpc::install_log();
    rpc::FdSource input(0);
    rpc::FdSink output(1);
    rpc::Dispatcher dispatcher(output);
    qel::lsp::QelLanguageServer server(dispatcher.client());
    server.register_handlers(dispatcher);
    dispatcher.run(input);
    return 0;
}

int check(const qel::lsp::CommandLine& command) {
    // Everything the log would say about the run is in the output already; the log stays
    // silent unless asked for.
    ::setenv(rpc::log_level_variable, "off", 0);
    rpc::install_log();
    std::vector<std::filesystem::path> dirs(command.dirs.begin(), command.dirs.end());
    qel::lsp::CheckResult result = qel::lsp::run_check(dirs);
    if (result.root_error) {
        std::fprintf(stderr, "qel-lsp: %s\n", result.root_error->c_str());
    } else {
        std::string out = command.format == qel::lsp::CheckFormat::Json
                              ? qel::lsp::format_check_json(result)
                              : qel::lsp::format_check_text(result);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return qel::lsp::check_exit_status(result);
}

int generate(const qel::lsp::CommandLine& command) {
    ::setenv(rpc::log_level_variable, "off", 0);
    rpc::install_log();
    std::vector<std::filesystem::path> dirs(command.dirs.begin(), command.dirs.end());
    qel::lsp::GenerateResult result =
        qel::lsp::run_generate(dirs, {command.check_only, command.force});
    if (result.root_error) {
        std::fprintf(stderr, "qel-lsp: %s\n", result.root_error->c_str());
    } else {
        std::string out = command.format == qel::lsp::CheckFormat::Json
                              ? qel::lsp::format_generate_json(result)
                              : qel::lsp::format_generate_text(result);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return qel::lsp::generate_exit_status(result);
}

} // namespace

int main(int argc, char** argv) {
    qel::lsp::restart_with_huge_page_heap(argv);
    // A client that goes away must not kill us with SIGPIPE; writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    qel::lsp::CommandLine command = qel::lsp::parse_command_line(args);
    // Caches never change an answer; turning them off gives the reference to compare against.
    if (const char* cache = std::getenv("QEL_LSP_CACHE");
        cache != nullptr && std::string(cache) == "off") {
        qel::set_caching_enabled(false);
    }
    try {
        switch (command.mode) {
        case qel::lsp::CommandLine::Mode::Server:
            return serve();
        case qel::lsp::CommandLine::Mode::Version:
            std::printf("%s\n", qel::lsp::version_text().c_str());
            return 0;
        case qel::lsp::CommandLine::Mode::Help:
            std::fputs(qel::lsp::usage_text().c_str(), stdout);
            return 0;
        case qel::lsp::CommandLine::Mode::Check:
            return check(command);
        case qel::lsp::CommandLine::Mode::Generate:
            return generate(command);
        case qel::lsp::CommandLine::Mode::UsageError:
            std::fprintf(stderr, "qel-lsp: %s\n%s", command.error.c_str(),
                         qel::lsp::usage_text().c_str());
            return 2;
        }
    } catch (const std::exception& err) {
        std::fprintf(stderr, "qel-lsp: fatal: %s\n", err.what());
        return 1;
    }
    return 0;
}
