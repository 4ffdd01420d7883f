#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tavlin {

// Why a listener of a network server could not be opened (or stopped serving). Shared with the
// login-window agent's server.
namespace network_server_error {
struct failedToCreateListener {
    std::string detail;
    bool operator==(const failedToCreateListener&) const = default;
};
struct addressInUse {
    std::string detail;
    bool operator==(const addressInUse&) const = default;
};
struct listenerFailed {
    std::string detail;
    bool operator==(const listenerFailed&) const = default;
};
struct notRunning {
    bool operator==(const notRunning&) const = default;
};
}  // namespace network_server_error

struct NetworkServerError {
    using Case =
        std::variant<network_server_error::failedToCreateListener, network_server_error::addressInUse,
                     network_server_error::listenerFailed, network_server_error::notRunning>;
    Case value;

    bool operator==(const NetworkServerError&) const = default;

    template <class C>
    bool is() const {
        return std::holds_alternative<C>(value);
    }

    // The service's text: the case's prefix, then its detail.
    std::string description() const;
    // The case as a machine word ("address_in_use" …), by which the desktop shows it in its language.
    std::string word() const;
    // The system's reason the case carries; none for `notRunning`.
    std::optional<std::string> detail() const;
};

}  // namespace tavlin
