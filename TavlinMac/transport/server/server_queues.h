#pragma once

// A server's two queues (control and UDP), for the source files of the servers that own them.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "base/logger.h"

namespace tavlin {

// Threads of queues whose server was destroyed on that very thread: they cannot join themselves, so
// they are joined here at process exit. Created on first use, after the I/O library's own statics,
// so it is destroyed (and joins) before them.
class QueueThreadReaper {
  public:
    static QueueThreadReaper& instance() {
        static QueueThreadReaper reaper;
        return reaper;
    }
    // `stop` ends the thread's loop even if a socket that outlived its server still waits on it.
    void adopt(std::thread thread, std::function<void()> stop) {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(thread), std::move(stop)});
    }
    ~QueueThreadReaper() {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            e.stop();
            if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id()) e.thread.join();
        }
    }

  private:
    struct Entry {
        std::thread thread;
        std::function<void()> stop;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The two queues: one io_context and one thread each. The threads keep the record alive, so a server
// destroyed on one of its own queues can let that thread finish on its own (the reaper joins it at exit).
struct ServerQueues : std::enable_shared_from_this<ServerQueues> {
    // `controlName` and `udpName` name the threads (15 characters at most).
    ServerQueues(std::string controlName = "tavlin.net.ctl", std::string udpName = "tavlin.net.udp")
        : controlThreadName(std::move(controlName)), udpThreadName(std::move(udpName)) {}

    const std::string controlThreadName;
    const std::string udpThreadName;
    asio::io_context control{1};
    asio::io_context udp{1};
    asio::executor_work_guard<asio::io_context::executor_type> controlWork = asio::make_work_guard(control);
    asio::executor_work_guard<asio::io_context::executor_type> udpWork = asio::make_work_guard(udp);
    std::thread controlThread;
    std::thread udpThread;
    std::promise<void> controlFinished;
    std::promise<void> udpFinished;
    static inline std::atomic<uint64_t> forcedStops{0};

    // A handler that throws must not take the process down with it: log it and keep serving.
    static void runLogged(asio::io_context& io, const char* name) {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                logFor("network").fault(std::string("uncaught error on the ") + name + " queue: " + e.what());
            } catch (...) {
                logFor("network").fault(std::string("uncaught error on the ") + name + " queue");
            }
        }
    }

    void startThreads() {
        auto self = shared_from_this();
        controlThread = std::thread([self] {
            pthread_setname_np(pthread_self(), self->controlThreadName.c_str());
            runLogged(self->control, "control");
            self->controlFinished.set_value();
        });
        udpThread = std::thread([self] {
            pthread_setname_np(pthread_self(), self->udpThreadName.c_str());
            runLogged(self->udp, "udp");
            self->udpFinished.set_value();
        });
    }

    // Waits until every task posted to both queues so far has run; a queue of the calling thread, or
    // one stopped, is passed over.
    void drain() {
        for (asio::io_context* io : {&control, &udp}) {
            if (io->get_executor().running_in_this_thread() || io->stopped()) continue;
            std::promise<void> done;
            auto future = done.get_future();
            asio::post(*io, [&done] { done.set_value(); });
            future.wait();
        }
    }

    // Lets the queues finish what is under way (closing connections, pending sends), then ends their
    // threads. A server destroyed on one of its own queues leaves that thread to finish by itself. A
    // socket that outlived its server keeps this record, and so its io_context.
    void shutdown() {
        controlWork.reset();
        udpWork.reset();
        struct Queue {
            asio::io_context& io;
            std::thread& thread;
            std::promise<void>& finished;
        };
        for (Queue q : {Queue{control, controlThread, controlFinished}, Queue{udp, udpThread, udpFinished}}) {
            if (!q.thread.joinable()) continue;
            if (q.thread.get_id() == std::this_thread::get_id()) {
                QueueThreadReaper::instance().adopt(std::move(q.thread),
                                                    [self = shared_from_this(), &io = q.io] {
                                                        (void)self;
                                                        io.stop();
                                                    });
                continue;
            }
            // Work still pending after this long is a leak (a connection, timer or task that never
            // ends): it is cut short, and counted so tests notice.
            if (q.finished.get_future().wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
                forcedStops.fetch_add(1, std::memory_order_relaxed);
                logFor("network").fault("a queue still had work two seconds after the server went");
                q.io.stop();
            }
            q.thread.join();
        }
    }
};

}  // namespace tavlin
