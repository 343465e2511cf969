#include "ImageFile.h"

#include <cstdio>
#include <limits>
#include <variant>

#include "platform/RegularFile.h"

namespace NV_CAN {

std::optional<std::vector<uint8_t>> readImageFile(const std::string& fileName) {
    // Without blocking and only a regular file: a pipe nobody writes would hold the open for
    // ever, and a device has no size to read. A file that cannot be opened says nothing here.
    auto opened = platform::RegularFile::open(fileName);
    if (const auto* problem = std::get_if<platform::FileProblem>(&opened)) {
        if (problem->kind != platform::FileProblem::Kind::CannotOpen) {
            std::fprintf(stderr, "Failed to read file\n");
        }
        return std::nullopt;
    }
    auto bytes = std::get<platform::RegularFile>(opened).readAll(std::numeric_limits<uint32_t>::max());
    if (std::holds_alternative<platform::FileProblem>(bytes)) {
        std::fprintf(stderr, "Failed to read file\n");
        return std::nullopt;
    }
    return std::get<std::vector<uint8_t>>(std::move(bytes));
}

}  // namespace NV_CAN
