#include "TavlinMac/transport/server/network_server_error.h"

#include <type_traits>

namespace tavlin {

std::string NetworkServerError::description() const {
    using namespace network_server_error;
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, failedToCreateListener>) return "无法创建网络监听器：" + c.detail;
            if constexpr (std::is_same_v<C, addressInUse>) return "端口被占用：" + c.detail;
            if constexpr (std::is_same_v<C, listenerFailed>) return "网络监听启动失败：" + c.detail;
            if constexpr (std::is_same_v<C, notRunning>) return "服务未运行";
        },
        value);
}

std::string NetworkServerError::word() const {
    using namespace network_server_error;
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, failedToCreateListener>) return "failed_to_create_listener";
            if constexpr (std::is_same_v<C, addressInUse>) return "address_in_use";
            if constexpr (std::is_same_v<C, listenerFailed>) return "listener_failed";
            if constexpr (std::is_same_v<C, notRunning>) return "not_running";
        },
        value);
}

std::optional<std::string> NetworkServerError::detail() const {
    return std::visit(
        [](const auto& c) -> std::optional<std::string> {
            if constexpr (requires { c.detail; })
                return c.detail;
            else
                return std::nullopt;
        },
        value);
}

}  // namespace tavlin
