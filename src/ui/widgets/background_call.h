#pragma once

// The widgets' calls to the BioStar 2 server run on a worker thread while the window keeps
// painting: the caller waits in a local event loop, as the report run does, and gets the result
// (or the exception) back on its own thread. One call runs at a time; the main window refuses to
// close while one runs.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillmere {

// True while a background call runs.
bool backgroundCallRunning();

namespace detail {
// Runs `work` on a worker thread and waits for it in a local event loop; rethrows what `work`
// raised. Raises Error when another background call is still running.
void runOnWorker(const std::function<void()>& work);
} // namespace detail

// Returns what `work` returns, run off the user-interface thread. `work` must not touch widgets.
template <typename F> auto inBackground(F&& work) {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        detail::runOnWorker([&work] { work(); });
    } else {
        std::optional<Result> result;
        detail::runOnWorker([&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace quillmere
