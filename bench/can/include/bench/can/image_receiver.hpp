#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

// The node's side of one firmware download: the credit window it grants and the bytes
// it has taken so far.
class ImageReceiver {
public:
    ImageReceiver(std::uint8_t module, std::uint16_t window) : module_(module), window_(window), credit_(window) {}

    std::uint8_t module() const { return module_; }
    std::uint16_t window() const { return window_; }
    const std::vector<std::uint8_t>& image() const { return image_; }

    // Takes the bytes of one data frame; true when the credit is used up and the host now
    // waits for an acknowledgement with a new window.
    bool take(std::span<const std::uint8_t> bytes);
    // Grants a fresh window after an acknowledgement.
    void renewCredit() { credit_ = window_; }
    std::vector<std::uint8_t> releaseImage() { return std::move(image_); }

private:
    std::uint8_t module_;
    std::uint16_t window_;
    std::uint32_t credit_;
    std::vector<std::uint8_t> image_;
};

}  // namespace bench
