#include "TavlinMac/transport/server/udp_flow_demux.h"

#include <atomic>
#include <utility>

namespace tavlin {

class UdpFlowDemux::Flow final : public UdpFlow {
  public:
    Flow(std::weak_ptr<UdpFlowDemux> demux, Source source)
        : demux_(std::move(demux)),
          source_(std::move(source)),
          peer_(transportPeerOfHost(source_.address().to_string())) {}

    TransportPeer transportPeer() const override { return peer_; }

    void send(std::vector<uint8_t> datagram) override {
        if (isCancelled()) return;
        if (auto demux = demux_.lock()) demux->send_(source_, std::move(datagram));
    }

    void cancel() override {
        if (cancelled_.exchange(true)) return;
        if (auto demux = demux_.lock()) demux->forget(source_, id());
    }

    bool isCancelled() const override { return cancelled_.load(); }

  private:
    const std::weak_ptr<UdpFlowDemux> demux_;
    const Source source_;
    const TransportPeer peer_;
    std::atomic<bool> cancelled_{false};
};

std::shared_ptr<UdpFlowDemux> UdpFlowDemux::create(std::shared_ptr<Host> host, Send send, size_t maxFlows) {
    return std::shared_ptr<UdpFlowDemux>(new UdpFlowDemux(std::move(host), std::move(send), maxFlows));
}

UdpFlowDemux::UdpFlowDemux(std::shared_ptr<Host> host, Send send, size_t maxFlows)
    : host_(std::move(host)), send_(std::move(send)), maxFlows_(maxFlows) {}

void UdpFlowDemux::deliver(std::span<const uint8_t> datagram, const Source& source) {
    std::shared_ptr<Flow> flow;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (auto it = flows_.find(source); it != flows_.end()) flow = it->second;
    }
    if (flow && !flow->isCancelled()) {
        host_->flowReceived(datagram, flow);
        return;
    }
    bool made = false;
    host_->newSourceReceived(datagram, [&]() -> std::shared_ptr<UdpFlow> {
        if (std::exchange(made, true)) return nullptr;
        return makeFlow(source);
    });
}

std::shared_ptr<UdpFlow> UdpFlowDemux::makeFlow(const Source& source) {
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    auto it = flows_.find(source);
    // An entry for the source is a cancelled flow whose forget has not come yet: its place is free.
    if (it == flows_.end() && flows_.size() >= maxFlows_) return nullptr;
    auto flow = std::make_shared<Flow>(weak_from_this(), source);
    flows_.insert_or_assign(source, flow);
    return flow;
}

void UdpFlowDemux::forget(const Source& source, ConnectionID id) {
    std::shared_ptr<Flow> gone;
    std::lock_guard lock(mutex_);
    auto it = flows_.find(source);
    if (it != flows_.end() && it->second->id() == id) {
        gone = std::move(it->second);
        flows_.erase(it);
    }
}

void UdpFlowDemux::close() {
    std::map<Source, std::shared_ptr<Flow>> flows;
    std::lock_guard lock(mutex_);
    closed_ = true;
    flows.swap(flows_);
}

size_t UdpFlowDemux::flowCount() const {
    std::lock_guard lock(mutex_);
    return flows_.size();
}

}  // namespace tavlin
