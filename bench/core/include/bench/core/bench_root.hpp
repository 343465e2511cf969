#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/core/result.hpp"

namespace bench {

// The folder a bench lives in: sys/ (the sysfs tree), dev/ (device links) and usb/ (the
// virtual USB bus). Removes what it created when it goes.
class BenchRoot {
public:
    // A fresh temporary folder when no folder is given; a given folder may exist but must
    // not hold sys, dev or usb yet.
    static Result<BenchRoot> create(const std::optional<std::filesystem::path>& folder);

    BenchRoot(BenchRoot&& other) noexcept;
    BenchRoot& operator=(BenchRoot&& other) noexcept;
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
    ~BenchRoot();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path sysfs() const { return path_ / "sys"; }
    std::filesystem::path devDir() const { return path_ / "dev"; }
    std::filesystem::path usbBus() const { return path_ / "usb"; }

    // VARDEX_SYSFS, VARDEX_DEVDIR, VARDEX_USB_BUS and their values, in this order.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // Removes what the root created now rather than when it goes; the paths stay known.
    void removeAll() noexcept;

private:
    BenchRoot(std::filesystem::path path, bool ownsFolder);

    std::filesystem::path path_;
    bool ownsFolder_ = false;
    bool active_ = false;
};

}  // namespace bench
