/*
 * Links the serial line and the bus. The bus callback captures the proxy and uses toHost_, so both
 * must outlive replies still waiting on the loop.
 */
#include "bench/can/can_proxy.hpp"

#include "bench/can/proxy_message.hpp"

namespace bench {

CanProxy::CanProxy(EventLoop& loop, LineWriter& toHost, const std::vector<NodeConfig>& nodes)
    : toHost_(toHost),
      bus_(loop, nodes, [this](const CanFrame& frame) { toHost_.send(encodeProxyFrameMessage(frame)); }) {}

void CanProxy::onMessage(std::span<const std::uint8_t> message, LineWriter& /*out*/) {
    auto frame = parseHostFrameMessage(message);
    if (!frame) {
        ++ignored_;
        return;
    }
    bus_.deliver(*frame);
}

}  // namespace bench
