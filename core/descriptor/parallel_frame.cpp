/*
 * Deals the indices of a loop out to the calling thread and a few helpers through one shared
 * counter, then gathers what each thread produced. A helper takes on the caller's descriptor root,
 * runs items until none are left, and leaves its descriptor problems in a slot of its own;
 * recorded file-system queries go into one slot per item. The slots are read only after the joins,
 * so they need no lock, while the kept exception does.
 */
#include "core/descriptor/parallel_frame.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/fs_deps.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qel {

namespace {

// Below this many items a helping thread costs more than it saves.
constexpr std::size_t min_items_for_helpers = 8;
constexpr unsigned max_threads = 4;

// The result includes the calling thread, so 1 means no helpers. Each thread gets a share of at
// least four items: 8 items allow 8 / 4 = 2 threads and 12 allow 3; from 16 on the cores or
// `max_threads` decide.
unsigned thread_count(std::size_t count) {
    if (count < min_items_for_helpers) {
        return 1;
    }
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::min<std::size_t>({cores, max_threads, count / (min_items_for_helpers / 2)}));
}

} // namespace

void for_each_in_parallel_frame(std::size_t count, const std::function<void(std::size_t)>& item) {
    unsigned threads = thread_count(count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            item(i);
        }
        return;
    }

    const bool record = fs::recording();
    std::vector<fs::Recorded> queries(record ? count : 0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr error;
    // Starts above every index, so the first exception is kept whatever its item.
    std::size_t error_at = count;

    auto work = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count || failed.load(std::memory_order_relaxed)) {
                return;
            }
            try {
                if (record) {
                    // Kept apart per item, so that they reach the caller in index order.
                    fs::RecordingPause pause;
                    fs::DependencyRecorder recorder;
                    item(i);
                    // Not reached when the item throws: its slot stays empty and nothing is
                    // replayed for it.
                    queries[i] = recorder.take_recorded();
                } else {
                    item(i);
                }
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (i < error_at) {
                    error_at = i;
                    error = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    const std::optional<std::filesystem::path> root = workspace_descriptor_root();
    std::vector<std::vector<Diagnostic>> helper_problems(threads - 1);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 0; t + 1 < threads; ++t) {
        try {
            helpers.emplace_back([&, t] {
                DescriptorRootScope scope(root);
                work();
                // The problems are per-thread state, so they must be taken before this thread
                // ends.
                helper_problems[t] = take_descriptor_diagnostics();
            });
        } catch (const std::system_error&) {
            break; // no thread to be had: the ones running take the items on
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    // Problems and queries are handed over before the rethrow, so a failing run still reports
    // them.
    for (std::vector<Diagnostic>& problems : helper_problems) {
        for (Diagnostic& d : problems) {
            push_descriptor_diagnostic(std::move(d));
        }
    }
    if (record) {
        for (const fs::Recorded& asked : queries) {
            fs::record_again(asked);
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace qel
