/*
 * Builds the folder tree that stands in for sysfs, the device folder and the USB bus, and deletes
 * it again when its owner goes. The factory settles on a folder first and only then constructs the
 * object, so that from there on its destructor cleans up. Two flags steer the removal: one says
 * whether the object still has anything to remove, the other whether the whole folder goes or just
 * the three parts.
 */
#include "bench/core/bench_root.hpp"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {
namespace {

fs::path temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? fs::path(tmp) : fs::path("/tmp");
}

Result<fs::path> makeTemporaryRoot() {
    std::string pattern = (temporaryFolder() / "vardex-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("cannot create a temporary folder in " + temporaryFolder().string());
    }
    return fs::path(pattern);
}

const char* const kParts[] = {"sys", "dev", "usb"};

}  // namespace

Result<BenchRoot> BenchRoot::create(const std::optional<fs::path>& folder) {
    fs::path path;
    bool ownsFolder = false;
    std::error_code error;
    if (folder) {
        path = fs::absolute(*folder, error);
        if (error) {
            return fail("bad root folder " + folder->string() + ": " + error.message());
        }
        // True only when the folder itself was made here. For one that was there before, removal
        // later spares the folder and whatever else it holds.
        ownsFolder = fs::create_directories(path, error);
        if (error) {
            return fail("cannot create " + path.string() + ": " + error.message());
        }
        for (const char* part : kParts) {
            // Looks at the link itself, so a dangling symlink named sys, dev or usb also counts as
            // existing.
            if (fs::exists(fs::symlink_status(path / part))) {
                return fail((path / part).string() + " already exists; choose an empty root");
            }
        }
    } else {
        auto made = makeTemporaryRoot();
        if (!made) {
            return made.error();
        }
        path = *made;
        ownsFolder = true;
    }
    // From here an early return destroys root, which removes the folders made so far.
    BenchRoot root(path, ownsFolder);
    for (const fs::path& sub : {root.sysfs() / "class" / "tty", root.sysfs() / "bus" / "usb" / "drivers" / "cdc_acm",
                                root.sysfs() / "devices" / "usb1", root.devDir(), root.usbBus()}) {
        fs::create_directories(sub, error);
        if (error) {
            return fail("cannot create " + sub.string() + ": " + error.message());
        }
    }
    return root;
}

BenchRoot::BenchRoot(fs::path path, bool ownsFolder) : path_(std::move(path)), ownsFolder_(ownsFolder), active_(true) {}

BenchRoot::BenchRoot(BenchRoot&& other) noexcept
    : path_(std::move(other.path_)), ownsFolder_(other.ownsFolder_), active_(other.active_) {
    // Otherwise the moved-from object's destructor would delete the tree this one now holds.
    other.active_ = false;
}

BenchRoot& BenchRoot::operator=(BenchRoot&& other) noexcept {
    if (this != &other) {
        removeAll();
        path_ = std::move(other.path_);
        ownsFolder_ = other.ownsFolder_;
        active_ = other.active_;
        other.active_ = false;
    }
    return *this;
}

BenchRoot::~BenchRoot() { removeAll(); }

std::vector<std::pair<std::string, std::string>> BenchRoot::environment() const {
    return {{"VARDEX_SYSFS", sysfs().string()},
            {"VARDEX_DEVDIR", devDir().string()},
            {"VARDEX_USB_BUS", usbBus().string()}};
}

void BenchRoot::removeAll() noexcept {
    if (!active_) {
        return;
    }
    // Cleared first, so the destructor does nothing after an explicit call.
    active_ = false;
    std::error_code ignored;
    if (ownsFolder_) {
        fs::remove_all(path_, ignored);
        return;
    }
    for (const char* part : kParts) {
        fs::remove_all(path_ / part, ignored);
    }
}

}  // namespace bench
