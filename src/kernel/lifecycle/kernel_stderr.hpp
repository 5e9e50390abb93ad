#pragma once
// What a kernel process writes to its standard error: passed on to ours, as when it inherited it,
// and its last bytes kept, so that a kernel that ends before it connects can say why.

#include "runtime/pipe_stream.hpp"
#include "runtime/spawn_task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zarvo::kernel {

class KernelStderr {
public:
    /// How much of the end of the stream is kept.
    static constexpr std::size_t kept_bytes = 2048;

    /// Starts reading the kernel's pipe until its end.
    KernelStderr(boost::asio::any_io_executor executor, runtime::PipeReader pipe);

    /// The last lines written, whole lines where the kept bytes allow, as valid UTF-8 and without the
    /// last line's end. It waits up to `patience` for the stream's end first: the kernel's end is seen
    /// on its own, and what it wrote last may still be in the pipe.
    boost::asio::awaitable<std::string> tail(std::chrono::milliseconds patience) const;

private:
    struct Kept {
        std::mutex mutex;
        std::string bytes;
        bool cut = false;  ///< earlier bytes were dropped
        void append(std::string_view chunk);
    };
    static boost::asio::awaitable<void> keep(runtime::PipeReader pipe, std::shared_ptr<Kept> kept);

    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    runtime::TaskHandle reader_;
};

}  // namespace zarvo::kernel
