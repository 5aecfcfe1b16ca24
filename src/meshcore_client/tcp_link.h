#pragma once
// The radio's WiFi companion link: frames over one TCP connection.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "meshcore_client/link.h"

namespace meshcore {

// Throws OpenError when the host cannot be resolved or reached within the timeout.
asio::awaitable<std::shared_ptr<Link>> open_tcp_link(std::string host, std::uint16_t port,
                                                     std::chrono::milliseconds timeout);

}  // namespace meshcore
