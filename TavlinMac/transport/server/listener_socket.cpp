#include "TavlinMac/transport/server/listener_socket.h"

#include <array>
#include <system_error>

#include <asio/error.hpp>


namespace tavlin {

NetworkServerError errorOfBind(const asio::error_code& error) {
    if (error == asio::error::address_in_use) {
        return {network_server_error::addressInUse{error.message()}};
    }
    return {network_server_error::listenerFailed{error.message()}};
}

bool isPassingError(const asio::error_code& error) {
    static const std::array passing = {
        asio::error::connection_aborted, asio::error::connection_refused, asio::error::connection_reset,
        asio::error::no_buffer_space,    asio::error::no_memory,          asio::error::no_descriptors,
        asio::error::interrupted,        asio::error::try_again,          asio::error::would_block,
        asio::error::message_size,       asio::error::host_unreachable,   asio::error::network_unreachable,
    };
    for (const auto& e : passing) {
        if (error == e) return true;
    }
    return error == std::errc::too_many_files_open_in_system || error == std::errc::protocol_error ||
           error == std::errc::operation_not_permitted;
}

}  // namespace tavlin
