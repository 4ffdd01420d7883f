#pragma once

// The file-work executor: a few threads of their own for the network side's blocking file work
// (upload writes and syncs, free-space queries, directory creation, renames, download opens and
// reads, catalogue staging), so that the network threads only ever do socket work. Brings in Asio:
// include it only where transfers are served.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace tavlin {

class FileWorkExecutor {
  public:
    static constexpr std::size_t defaultThreads = 4;

    explicit FileWorkExecutor(std::size_t threads = defaultThreads);
    // Waits until every job posted so far has run.
    ~FileWorkExecutor();
    FileWorkExecutor(const FileWorkExecutor&) = delete;
    FileWorkExecutor& operator=(const FileWorkExecutor&) = delete;

    // Runs a job later and forgets it.
    void post(std::function<void()> job);
    // Waits until every job posted so far has run and handed its result on. The owner of the
    // io_contexts that awaiting coroutines run on calls it before they go.
    void drain();
    // Lets a resource go on a file-work thread: when this was the last reference, its destructor
    // (closing a file, removing a temporary one) runs there.
    template <class T>
    void dispose(std::shared_ptr<T> resource) {
        post([resource = std::move(resource)]() mutable { resource.reset(); });
    }

    // Runs fn on a file-work thread; the awaiting coroutine resumes on its own executor with the
    // result, and its io_context keeps serving meanwhile. The io_context counts the job as
    // outstanding work, so it does not run dry while the job is under way. What fn throws is
    // rethrown in the coroutine.
    template <class Fn>
    asio::awaitable<std::invoke_result_t<Fn&>> run(Fn fn);

  private:
    void jobPosted();
    void jobDone();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    asio::thread_pool pool_;
};

// A resource that a coroutine shares with its file work, let go on the executor when the coroutine
// is done with it.
template <class T>
class FileWorkResource {
  public:
    FileWorkResource(FileWorkExecutor& work, std::shared_ptr<T> resource)
        : work_(work), resource_(std::move(resource)) {}
    FileWorkResource(const FileWorkResource&) = delete;
    FileWorkResource& operator=(const FileWorkResource&) = delete;
    ~FileWorkResource() {
        if (resource_) work_.dispose(std::move(resource_));
    }

    // Lets the resource go on the executor now and waits until that is done, so that what its
    // destructor does is finished before the caller answers the peer.
    asio::awaitable<void> release() {
        auto letGo = [resource = std::move(resource_)]() mutable { resource.reset(); };
        co_await work_.run(std::move(letGo));
    }

    T* operator->() const { return resource_.get(); }
    T& operator*() const { return *resource_; }
    // Another reference, for a job to hold while it runs.
    const std::shared_ptr<T>& shared() const { return resource_; }

  private:
    FileWorkExecutor& work_;
    std::shared_ptr<T> resource_;
};

template <class Fn>
asio::awaitable<std::invoke_result_t<Fn&>> FileWorkExecutor::run(Fn fn) {
    using R = std::invoke_result_t<Fn&>;
    // void results travel as a flag, so one completion signature serves both.
    using Carried = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto initiate = [this](auto handler, Fn job) {
        auto home =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        jobPosted();
        asio::post(pool_, [this, handler = std::move(handler), job = std::move(job),
                           home = std::move(home)]() mutable {
            std::exception_ptr error;
            std::optional<Carried> result;
            try {
                // The job, and whatever it holds, is gone before the coroutine resumes.
                Fn done = std::move(job);
                if constexpr (std::is_void_v<R>) {
                    done();
                    result.emplace(true);
                } else {
                    result.emplace(done());
                }
            } catch (...) {
                error = std::current_exception();
            }
            // The work count travels with the completion: once it is posted, nothing on this
            // thread refers to the io_context any more, which may be gone as soon as the
            // completion has run.
            const auto untracked = asio::prefer(home, asio::execution::outstanding_work.untracked);
            asio::post(untracked, [handler = std::move(handler), error, result = std::move(result),
                                   home = std::move(home)]() mutable {
                const auto keep = std::move(home);
                std::move(handler)(error, std::move(result));
            });
            jobDone();
        });
    };
    std::optional<Carried> result =
        co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                      void(std::exception_ptr, std::optional<Carried>)>(
            std::move(initiate), asio::use_awaitable, std::move(fn));
    if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace tavlin
