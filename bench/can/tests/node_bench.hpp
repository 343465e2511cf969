#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/can/can_proxy.hpp"
#include "bench/can/node_config.hpp"
#include "bench/core/bench_root.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/pty_port.hpp"
#include "can_host.hpp"

namespace bench::testing {

// A CAN proxy with nodes behind a real pseudo-terminal, its loop on a thread of its own,
// and a host on the other end of the line.
class NodeBench : public ::testing::Test {
protected:
    void start(const char* nodesJson) {
        auto nodes = parseNodeList(nlohmann::json::parse(nodesJson));
        ASSERT_TRUE(nodes) << nodes.error().message;
        auto root = BenchRoot::create(std::nullopt);
        ASSERT_TRUE(root) << root.error().message;
        root_.emplace(std::move(*root));
        auto port = PtyPort::create(loop_, *root_, PtyPortSettings{});
        ASSERT_TRUE(port) << port.error().message;
        port_ = std::move(*port);
        proxy_ = std::make_unique<CanProxy>(loop_, port_->writer(), *nodes);
        port_->setHandler(proxy_.get());
        std::promise<void> started;
        loop_.post([&] { started.set_value(); });
        runner_ = std::thread([this] { loop_.run(); });
        started.get_future().wait();
        host_.emplace(port_->path());
    }

    void TearDown() override { stopBench(); }

    // Takes everything down, so that start may bring up another bench.
    void stopBench() {
        if (runner_.joinable()) {
            loop_.stop();
            runner_.join();
        }
        host_.reset();
        proxy_.reset();
        port_.reset();
        root_.reset();
    }

    NodeState node(std::size_t index) {
        NodeState state;
        loop_.call([&] { state = proxy_->bus().node(index).state(); });
        return state;
    }

    CanHost& host() { return *host_; }

    EventLoop loop_;
    std::optional<BenchRoot> root_;
    std::unique_ptr<PtyPort> port_;
    std::unique_ptr<CanProxy> proxy_;
    std::thread runner_;
    std::optional<CanHost> host_;
};

}  // namespace bench::testing
