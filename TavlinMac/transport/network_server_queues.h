#pragma once

// The network server's two queues, for its own source files.

#include <pthread.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "TavlinMac/transport/network_server.h"

namespace tavlin {

// The two queues: one io_context and one thread each. The threads keep the record alive, so a server
// destroyed on one of its own queues can let that thread finish on its own.
struct NetworkServer::Queues : std::enable_shared_from_this<NetworkServer::Queues> {
    asio::io_context control{1};
    asio::io_context udp{1};
    asio::executor_work_guard<asio::io_context::executor_type> controlWork = asio::make_work_guard(control);
    asio::executor_work_guard<asio::io_context::executor_type> udpWork = asio::make_work_guard(udp);
    std::thread controlThread;
    std::thread udpThread;

    void startThreads() {
        auto self = shared_from_this();
        controlThread = std::thread([self] {
            pthread_setname_np(pthread_self(), "tavlin.net.ctl");
            self->control.run();
        });
        udpThread = std::thread([self] {
            pthread_setname_np(pthread_self(), "tavlin.net.udp");
            self->udp.run();
        });
    }

    void shutdown() {
        controlWork.reset();
        udpWork.reset();
        control.stop();
        udp.stop();
        for (std::thread* t : {&controlThread, &udpThread}) {
            if (!t->joinable()) continue;
            if (t->get_id() == std::this_thread::get_id()) {
                t->detach();
            } else {
                t->join();
            }
        }
    }
};

}  // namespace tavlin
