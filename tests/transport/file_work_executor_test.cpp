#include "TavlinMac/transport/http/file_work_executor.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tavlin {
namespace {

using namespace std::chrono_literals;

// One io_context on a thread of its own, as a network queue runs.
class NetworkThread {
  public:
    NetworkThread() : thread_([this] { io.run(); }) {}
    ~NetworkThread() {
        work_.reset();
        thread_.join();
    }
    asio::io_context io{1};

  private:
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io);
    std::thread thread_;
};

TEST(FileWorkExecutor, TheNetworkThreadKeepsServingWhileAJobBlocks) {
    FileWorkExecutor work(1);
    NetworkThread network;
    std::promise<void> unblock;
    auto blocked = unblock.get_future().share();
    std::promise<std::thread::id> jobThread;
    std::promise<std::string> result;

    asio::co_spawn(
        network.io,
        [&]() -> asio::awaitable<void> {
            auto job = [&, blocked] {
                jobThread.set_value(std::this_thread::get_id());
                blocked.wait();
                return std::string("written");
            };
            result.set_value(co_await work.run(std::move(job)));
        },
        asio::detached);

    // The job holds its thread; the network thread still runs what is posted to it.
    const auto jobThreadID = jobThread.get_future().get();
    std::promise<std::thread::id> served;
    asio::post(network.io, [&] { served.set_value(std::this_thread::get_id()); });
    auto servedFuture = served.get_future();
    ASSERT_EQ(servedFuture.wait_for(30s), std::future_status::ready)
        << "the network thread waited on the job";
    EXPECT_NE(servedFuture.get(), jobThreadID);

    unblock.set_value();
    auto resultFuture = result.get_future();
    ASSERT_EQ(resultFuture.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(resultFuture.get(), "written");
}

TEST(FileWorkExecutor, FailuresReachTheCoroutineAndJobsAreGoneBeforeItResumes) {
    FileWorkExecutor work(2);
    NetworkThread network;
    std::promise<std::string> caught;
    std::promise<long> holdersAfterJob;
    auto held = std::make_shared<int>(0);

    asio::co_spawn(
        network.io,
        [&]() -> asio::awaitable<void> {
            auto failing = []() -> int { throw std::runtime_error("disk full"); };
            try {
                co_await work.run(std::move(failing));
            } catch (const std::runtime_error& error) {
                caught.set_value(error.what());
            }
            // A job's captures are released on its thread before the coroutine goes on.
            auto holding = [copy = held] { (void)copy; };
            co_await work.run(std::move(holding));
            holdersAfterJob.set_value(held.use_count());
        },
        asio::detached);

    auto caughtFuture = caught.get_future();
    ASSERT_EQ(caughtFuture.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(caughtFuture.get(), "disk full");
    auto holders = holdersAfterJob.get_future();
    ASSERT_EQ(holders.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(holders.get(), 1);
}

TEST(FileWorkExecutor, AReleasedResourceIsDestroyedOnTheExecutorBeforeTheCoroutineGoesOn) {
    FileWorkExecutor work(1);
    NetworkThread network;
    struct Tracked {
        explicit Tracked(std::promise<std::thread::id>& destroyedOn) : destroyedOn(destroyedOn) {}
        ~Tracked() { destroyedOn.set_value(std::this_thread::get_id()); }
        std::promise<std::thread::id>& destroyedOn;
    };
    std::promise<std::thread::id> destroyedOn;
    auto destroyed = destroyedOn.get_future();
    std::promise<bool> doneBeforeResume;
    std::promise<std::thread::id> networkThread;

    asio::co_spawn(
        network.io,
        [&]() -> asio::awaitable<void> {
            networkThread.set_value(std::this_thread::get_id());
            FileWorkResource<Tracked> resource(work, std::make_shared<Tracked>(destroyedOn));
            co_await resource.release();
            doneBeforeResume.set_value(destroyed.wait_for(0s) == std::future_status::ready);
        },
        asio::detached);

    auto done = doneBeforeResume.get_future();
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_NE(destroyed.get(), networkThread.get_future().get());
}

}  // namespace
}  // namespace tavlin
