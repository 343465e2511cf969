/*
 * Turns DfuSe bytes into images and back, and reads and writes them as files. Parsing starts at
 * the end: the suffix with its CRC is checked first, then the prefix, and then one reader walks
 * the targets in order, its offset carried from each target to the next. The sizes declared at
 * each level must add up exactly, so leftover bytes are refused like missing ones. Encoding lays
 * out the same fields in the same order, but has to fill in the body size and the CRC after the
 * bytes they cover.
 */
#include "dfu/dfuse_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <variant>

#include "dfu/crc32.h"
#include "platform/PathText.h"
#include "platform/RegularFile.h"

namespace dfu {
namespace {

constexpr size_t prefixSize = 11;
constexpr size_t suffixSize = 16;
// Offsets within a target prefix: signature at 0, alternate setting at 6, named flag at 7, name at
// 11, size of the elements at 266, element count at 270; 270 + 4 gives 274.
constexpr size_t targetPrefixSize = 274;
constexpr size_t elementHeaderSize = 8;
constexpr size_t targetNameSize = 255;
constexpr uint16_t dfuseVersion = 0x011A;

// Does no bounds check, so callers compare sizes first. Each byte is widened before its shift,
// because a byte of 0x80 or more shifted by 24 would not fit a signed int. Bytes 00 00 00 08 give
// 0x08000000.
uint32_t readLe32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

uint16_t readLe16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

bool startsWith(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Signature, length and version come before the CRC, so a file of another kind is reported as a
// bad suffix and not as a damaged one. The ids are stored in `file` after all checks have passed.
ResultCode checkSuffix(std::span<const uint8_t> bytes, DfuseFile& file) {
    if (bytes.size() < suffixSize) return ResultCode::fileTruncated;
    const auto suffix = bytes.subspan(bytes.size() - suffixSize);
    if (!startsWith(suffix, 8, "UFD") || suffix[11] != suffixSize) return ResultCode::fileBadSuffix;
    if (readLe16(suffix, 6) != dfuseVersion) return ResultCode::fileBadSuffix;
    // The CRC covers the whole file, suffix included, except its own last 4 bytes.
    if (suffixCrc(bytes.first(bytes.size() - 4)) != readLe32(suffix, 12)) return ResultCode::fileBadCrc;
    file.deviceRelease = readLe16(suffix, 0);
    file.productId = readLe16(suffix, 2);
    file.vendorId = readLe16(suffix, 4);
    return ResultCode::success;
}

class TargetReader {
public:
    explicit TargetReader(std::span<const uint8_t> body) : body_(body) {}

    // Reads the target at `at_` and leaves `at_` just behind it. After a failure `at_` may stand
    // inside the target, so the reader must not be used further.
    Result<Image> next() {
        if (at_ + targetPrefixSize > body_.size()) return ResultCode::fileTruncated;
        if (!startsWith(body_, at_, "Target")) return ResultCode::fileBadTarget;
        Image image;
        image.alternate = body_[at_ + 6];
        const bool named = readLe32(body_, at_ + 7) != 0;
        if (named) image.name = nameAt(at_ + 11);
        const uint32_t targetSize = readLe32(body_, at_ + 266);
        const uint32_t elementCount = readLe32(body_, at_ + 270);
        at_ += targetPrefixSize;
        // Compared by subtraction, which cannot wrap because the prefix check above keeps `at_`
        // within the body.
        if (targetSize > body_.size() - at_) return ResultCode::fileTruncated;
        const size_t targetEnd = at_ + targetSize;
        // A huge element count cannot keep this loop going: an element takes at least its 8 header
        // bytes, so the target runs out first and the result is fileTruncated.
        for (uint32_t i = 0; i < elementCount; ++i) {
            Result<ImageElement> element = nextElement(targetEnd);
            if (!element.ok()) return element.code();
            image.elements.push_back(std::move(*element));
        }
        // The elements must fill the declared size: a target of 20 bytes whose single element
        // takes 8 + 4 leaves 8 over and is refused.
        if (at_ != targetEnd) return ResultCode::fileBadTarget;
        return image;
    }

    size_t offset() const { return at_; }

private:
    // A name that fills all 255 bytes has no terminating zero and is taken whole.
    std::string nameAt(size_t at) const {
        const auto field = body_.subspan(at, targetNameSize);
        const auto zero = std::find(field.begin(), field.end(), uint8_t{0});
        return std::string(field.begin(), zero);
    }

    Result<ImageElement> nextElement(size_t targetEnd) {
        if (at_ + elementHeaderSize > targetEnd) return ResultCode::fileTruncated;
        ImageElement element;
        element.address = readLe32(body_, at_);
        const uint32_t size = readLe32(body_, at_ + 4);
        at_ += elementHeaderSize;
        if (size > targetEnd - at_) return ResultCode::fileTruncated;
        // An element may end exactly at the top of the 32-bit address space: 0xFFFFFFF0 with 0x10
        // bytes passes, with 0x11 it is refused. The sum is made in 64 bits so that it cannot
        // wrap.
        if (uint64_t{element.address} + size > uint64_t{UINT32_MAX} + 1) return ResultCode::fileBadElement;
        element.data.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                            body_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return element;
    }

    std::span<const uint8_t> body_;
    // Counted from the start of the file, prefix included, so it can be compared directly with the
    // body size.
    size_t at_ = prefixSize;
};

}  // namespace

Result<DfuseFile> parseDfuseFile(std::span<const uint8_t> bytes) {
    if (bytes.size() > maxDfuseFileSize) return ResultCode::fileBadPrefix;
    DfuseFile file;
    if (const ResultCode suffix = checkSuffix(bytes, file); !succeeded(suffix)) return suffix;
    const auto body = bytes.first(bytes.size() - suffixSize);
    if (body.size() < prefixSize) return ResultCode::fileTruncated;
    if (!startsWith(body, 0, "DfuSe") || body[5] != 0x01) return ResultCode::fileBadPrefix;
    // The declared size counts the prefix and all targets but not the 16 suffix bytes.
    if (readLe32(body, 6) != body.size()) return ResultCode::fileBadPrefix;
    const uint8_t targetCount = body[10];
    TargetReader reader(body);
    for (uint8_t i = 0; i < targetCount; ++i) {
        Result<Image> image = reader.next();
        if (!image.ok()) return image.code();
        file.images.push_back(std::move(*image));
    }
    if (reader.offset() != body.size()) return ResultCode::fileBadPrefix;
    return file;
}

ResultCode checkFileForDevice(const DfuseFile& file, uint16_t vendorId, uint16_t productId) {
    constexpr uint16_t anyId = 0xFFFF;
    const bool vendorFits = file.vendorId == anyId || file.vendorId == vendorId;
    const bool productFits = file.productId == anyId || file.productId == productId;
    return vendorFits && productFits ? ResultCode::success : ResultCode::fileWrongDevice;
}

// A pipe, a device or a folder is refused before it is read: a pipe nobody writes would
// hold the open for ever, a device would feed the read for ever.
Result<DfuseFile> readDfuseFile(const std::string& path) {
    using platform::FileProblem;
    auto opened = platform::RegularFile::open(path);
    if (const auto* problem = std::get_if<FileProblem>(&opened)) {
        return problem->kind == FileProblem::Kind::CannotOpen ? ResultCode::fileNotFound : ResultCode::fileReadFailed;
    }
    const auto bytes = std::get<platform::RegularFile>(opened).readAll(maxDfuseFileSize);
    if (const auto* problem = std::get_if<FileProblem>(&bytes)) {
        // The same code parseDfuseFile gives for too many bytes, so callers see one result for an
        // oversized file.
        return problem->kind == FileProblem::Kind::TooLarge ? ResultCode::fileBadPrefix : ResultCode::fileReadFailed;
    }
    return parseDfuseFile(std::get<std::vector<uint8_t>>(bytes));
}

std::vector<uint8_t> encodeDfuseFile(const DfuseFile& file) {
    // The four zeros hold the place of the body size, which is known once the targets are written.
    std::vector<uint8_t> out{'D', 'f', 'u', 'S', 'e', 0x01, 0, 0, 0, 0};
    out.push_back(static_cast<uint8_t>(std::min<size_t>(file.images.size(), 255)));
    for (size_t i = 0; i < file.images.size() && i < 255; ++i) {
        const Image& image = file.images[i];
        out.insert(out.end(), {'T', 'a', 'r', 'g', 'e', 't', image.alternate});
        appendLe32(out, image.name.empty() ? 0 : 1);
        std::array<uint8_t, targetNameSize> name{};
        // Longer names are cut to 255 bytes, shorter ones padded with zeros.
        std::copy_n(image.name.begin(), std::min(image.name.size(), targetNameSize), name.begin());
        out.insert(out.end(), name.begin(), name.end());
        uint32_t targetSize = 0;
        for (const ImageElement& element : image.elements) {
            targetSize += static_cast<uint32_t>(elementHeaderSize + element.data.size());
        }
        appendLe32(out, targetSize);
        appendLe32(out, static_cast<uint32_t>(image.elements.size()));
        for (const ImageElement& element : image.elements) {
            appendLe32(out, element.address);
            appendLe32(out, static_cast<uint32_t>(element.data.size()));
            out.insert(out.end(), element.data.begin(), element.data.end());
        }
    }
    // Taken before the suffix is appended. One image with one 4-byte element gives 11 + 274 + 8 +
    // 4 = 297, in a file of 313 bytes.
    const auto bodySize = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(6 + i)] = static_cast<uint8_t>(bodySize >> (8 * i));
    appendLe16(out, file.deviceRelease);
    appendLe16(out, file.productId);
    appendLe16(out, file.vendorId);
    appendLe16(out, dfuseVersion);
    out.insert(out.end(), {'U', 'F', 'D', static_cast<uint8_t>(suffixSize)});
    // The CRC is computed before appendLe32 adds to `out`, so it covers everything up to its own
    // field, as checkSuffix expects.
    appendLe32(out, suffixCrc(out));
    return out;
}

ResultCode writeDfuseFile(const std::string& path, const DfuseFile& file) {
    const std::vector<uint8_t> bytes = encodeDfuseFile(file);
    // By its UTF-8 name as the system has it (a narrow name is read in the ANSI code page on Windows).
    std::ofstream stream(platform::pathOf(path), std::ios::binary | std::ios::trunc);
    if (!stream) return ResultCode::fileWriteFailed;
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return stream ? ResultCode::success : ResultCode::fileWriteFailed;
}

}  // namespace dfu
