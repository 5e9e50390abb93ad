#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace zarvo::runtime {

// A fresh strand of executor. A strand of an io_context's own executor is small enough for
// any_io_executor to copy by value. A larger one is shared between copies behind a reference count
// that Asio frees after a bare fence, which ThreadSanitizer cannot follow, so it would report every
// task's end on a foreign thread as a race.
inline boost::asio::any_io_executor make_task_strand(boost::asio::any_io_executor executor) {
    if (auto* io = executor.target<boost::asio::io_context::executor_type>()) return boost::asio::make_strand(*io);
    return boost::asio::make_strand(std::move(executor));
}

}  // namespace zarvo::runtime
