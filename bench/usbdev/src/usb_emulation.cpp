/*
 * Builds a umockdev testbed and keeps it in step with the sockets in a bus folder: each
 * "PORT.sock" becomes a USB device with sysfs entry, node and "add" event. start() sets up the
 * folder watch, adds the root hub and the devices already there, and then hands the state to one
 * thread that runs follow(). That thread turns inotify events into plug() and unplug() calls; an
 * unplugged device waits in `leaving` until its lag is over and remove() announces it. The mutex
 * covers only `attached`, the part that other threads look up, so everything else that changes
 * belongs to whichever thread is running the plug and unplug steps. Destruction wakes and joins
 * the thread before the testbed goes.
 */
#include "bench/usbdev/usb_emulation.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bench/core/unique_fd.hpp"
#include "enumeration.hpp"
#include "usbfs_handler.hpp"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Also the prefix of the accepted port paths ("1-") and the directory of the nodes ("001").
constexpr uint8_t kBus = 1;
constexpr const char* kRootHubPath = "/sys/devices/usb1";
constexpr int kUsbDeviceMajor = 189;
// Read and write for root and its group, read for others, as udev leaves a usbfs node.
constexpr mode_t kNodeMode = 0664;

// Pads with zeros, as usbfs node names need: 2 becomes "002".
std::string threeDigits(unsigned number) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%03u", number);
    return text.data();
}

// Four lower-case hex digits without "0x", the form of the sysfs id files: 0x6b becomes "006b".
std::string hex4(uint16_t value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04x", value);
    return text.data();
}

// The port number of a device directly below the root hub ("1-3" is 3); 0 for any other.
uint8_t portNumberOf(const std::string& portPath) {
    // At most three characters may follow the prefix, so the sum below stays small. "1-1.2" passes
    // the length check but fails at the dot, and "1-200" fails the range check at the end.
    const std::string prefix = std::to_string(kBus) + "-";
    if (portPath.rfind(prefix, 0) != 0 || portPath.size() == prefix.size() || portPath.size() > prefix.size() + 3)
        return 0;
    unsigned port = 0;
    for (char c : portPath.substr(prefix.size())) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port >= 1 && port <= 127 ? static_cast<uint8_t>(port) : 0;
}

// A root hub as the kernel's host controller driver presents one.
EnumeratedDevice rootHub() {
    // The hub has no socket in the bus folder, so its descriptors and strings are set here instead
    // of being read by enumerate().
    EnumeratedDevice hub;
    hub.deviceDescriptor = {18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x6b, 0x1d, 0x02, 0x00, 0x01, 0x06, 3, 2, 1, 1};
    hub.configurationDescriptor = {9, 2, 25, 0, 1, 1, 0, 0xE0, 0, 9, 4, 0, 0, 1, 9, 0, 0, 0, 7, 5, 0x81, 3, 4, 0, 12};
    hub.manufacturer = "Linux xhci-hcd";
    hub.product = "xHCI Host Controller";
    hub.serial = "0000:00:14.0";
    return hub;
}

// Whether umockdev's preload library is part of this process (umockdev 0.17's own
// umockdev_in_mock_environment() answers false under umockdev-wrapper).
bool underPreload() {
    // RTLD_NOLOAD yields a handle only when the library is already loaded. That handle still
    // counts as a reference, hence the dlclose.
    void* preload = ::dlopen("libumockdev-preload.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (preload == nullptr) return false;
    ::dlclose(preload);
    return true;
}

// What a later removal needs to know, kept because the device's socket is gone by then.
struct AttachedDevice {
    std::string portPath;
    std::string sysPath;  // "/sys/devices/usb1/1-1"
    std::string devnode;  // "/dev/bus/usb/001/002"
};

}  // namespace

// The state behind UsbEmulation, kept on the heap so that its address stays the same while the
// thread uses it. The destructor's body runs before the members are destroyed, so `handler`
// outlives both the thread and the testbed's reference to it.
struct UsbEmulation::Parts {
    std::filesystem::path busFolder;
    UsbEmulationOptions options;
    UMockdevTestbed* testbed = nullptr;
    std::filesystem::path root;
    UsbfsHandler handler;
    UniqueFd inotify;
    UniqueFd wake;
    std::thread thread;

    mutable std::mutex mutex;  // guards `attached`, read by tests
    std::map<std::string, AttachedDevice> attached;
    // Each entry is a device with the time its removal is due.
    std::vector<std::pair<Clock::time_point, AttachedDevice>> leaving;
    // Number 1 is the root hub's.
    unsigned nextDeviceNumber = 2;
    std::set<std::string> servedNodes;  // attached to the handler once, for good

    // Also runs when start() fails half way, so each step first checks that there is something to
    // undo. The thread must end before the testbed is released, because it uses the testbed until
    // its last step.
    ~Parts() {
        if (thread.joinable()) {
            // An eventfd takes writes of 8 bytes; a non-zero count makes it readable and so ends
            // the poll in follow().
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof(one));
            thread.join();
        }
        if (testbed != nullptr) g_object_unref(testbed);
        // umockdev leaves its folder behind when the testbed object is not finalised.
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    // Shows one device: first its node, then its binary descriptors, and last the umockdev call
    // that sends the "add" event. `parent` is null only for the root hub, which sits directly
    // below sys/devices.
    void addDevice(const std::string& name, const char* parent, const EnumeratedDevice& device, unsigned number,
                   const std::string& devnode) {
        // The sysfs "descriptors" file is the device descriptor followed directly by the
        // configuration.
        std::vector<uint8_t> descriptors = device.deviceDescriptor;
        descriptors.insert(descriptors.end(), device.configurationDescriptor.begin(),
                           device.configurationDescriptor.end());
        // The kernel reserves 128 minors for each bus and counts from device 1, so device 2 on bus
        // 1 has minor 1.
        const std::string minor = std::to_string((kBus - 1) * 128 + number - 1);
        // Names and values alternate, as umockdev expects them. The "devpath" value is the part
        // after the dash, so "1-3" gives "3".
        const std::vector<std::string> attributes = {"busnum",
                                                     std::to_string(kBus) + "\n",
                                                     "devnum",
                                                     std::to_string(number) + "\n",
                                                     "idVendor",
                                                     hex4(device.vendorId()) + "\n",
                                                     "idProduct",
                                                     hex4(device.productId()) + "\n",
                                                     "bcdDevice",
                                                     hex4(device.release()) + "\n",
                                                     "bConfigurationValue",
                                                     "1\n",
                                                     "bNumConfigurations",
                                                     std::to_string(device.deviceDescriptor[17]) + "\n",
                                                     "speed",
                                                     "12\n",
                                                     "devpath",
                                                     name.substr(name.find('-') + 1) + "\n",
                                                     "dev",
                                                     std::to_string(kUsbDeviceMajor) + ":" + minor};
        std::vector<std::string> textAttributes = attributes;
        for (const auto& [key, value] :
             {std::pair<const char*, const std::string&>{"manufacturer", device.manufacturer},
              {"product", device.product},
              {"serial", device.serial}}) {
            // A device without the string gets no such file, as in real sysfs, rather than an
            // empty one.
            if (value.empty()) continue;
            textAttributes.push_back(key);
            textAttributes.push_back(value + "\n");
        }
        const std::vector<std::string> properties = {
            "DEVNAME", devnode,
            "DEVTYPE", "usb_device",
            "DRIVER",  "usb",
            "BUSNUM",  threeDigits(kBus),
            "DEVNUM",  threeDigits(number),
            "MAJOR",   std::to_string(kUsbDeviceMajor),
            "MINOR",   minor,
            "PRODUCT", hex4(device.vendorId()) + "/" + hex4(device.productId()) + "/" + hex4(device.release())};
        // These arrays only borrow the characters of `textAttributes` and `properties`. Neither
        // vector may change or go away before the umockdev call below, and the null at the end
        // marks where each list stops.
        std::vector<gchar*> attributeArray, propertyArray;
        for (const std::string& text : textAttributes) attributeArray.push_back(const_cast<gchar*>(text.c_str()));
        attributeArray.push_back(nullptr);
        for (const std::string& text : properties) propertyArray.push_back(const_cast<gchar*>(text.c_str()));
        propertyArray.push_back(nullptr);

        // The node first: a host that hears of the device may open it at once.
        const std::filesystem::path node = root / devnode.substr(1);
        std::filesystem::create_directories(node.parent_path());
        // An empty ordinary file is enough, since the requests on the node are answered through
        // the ioctl handler and not from its contents.
        std::ofstream{node};
        ::chmod(node.c_str(), kNodeMode);
        // The binary attribute before the "add" event that umockdev sends with the others: a
        // host that hears of the device reads its descriptors at once.
        const std::filesystem::path directory =
            root / (parent != nullptr ? std::string(parent).substr(1) : std::string("sys/devices")) / name;
        std::filesystem::create_directories(directory);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the event goes out.
        std::ofstream(directory / "descriptors", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptors.data()), static_cast<std::streamsize>(descriptors.size()));
        gchar* sysPath = umockdev_testbed_add_devicev(testbed, "usb", name.c_str(), parent, attributeArray.data(),
                                                      propertyArray.data());
        // The returned path belongs to the caller and is not needed: plug() builds the same path
        // itself.
        g_free(sysPath);
    }

    std::string devnodeFor(unsigned number) const {
        return "/dev/bus/usb/" + threeDigits(kBus) + "/" + threeDigits(number);
    }

    // Shows the device behind a port's socket, or logs why it cannot. The node is served before
    // the device is announced, so a host that reacts to the event at once finds it answering. The
    // entry in `attached` comes last, so deviceNode() stays empty until all is in place.
    void plug(const std::string& portPath) {
        finishLeaving(portPath);
        const uint8_t port = portNumberOf(portPath);
        if (port == 0) {
            std::cerr << "vardex-usbdev: port path " << portPath << " is not one below the root hub; not shown\n";
            return;
        }
        const std::string socketPath = (busFolder / (portPath + ".sock")).string();
        const auto device = enumerate(socketPath);
        if (!device) {
            std::cerr << "vardex-usbdev: the device at " << portPath << " did not answer its descriptors; not shown\n";
            return;
        }
        // Taken only after the device has answered, so one that fails to enumerate uses up no
        // number.
        const unsigned number = nextDeviceNumber;
        // USB addresses end at 127; after that the count starts again at 2, leaving 1 to the hub.
        nextDeviceNumber = nextDeviceNumber >= 127 ? 2 : nextDeviceNumber + 1;
        AttachedDevice added{portPath, std::string(kRootHubPath) + "/" + portPath, devnodeFor(number)};
        handler.serve(added.devnode, {socketPath, kBus, static_cast<uint8_t>(number), port});
        GError* error = nullptr;
        // When a number comes round again its node is still attached to the handler, because
        // remove() leaves it so. Then only the entry made by serve() above is new.
        if (!servedNodes.contains(added.devnode) &&
            !umockdev_testbed_attach_ioctl(testbed, added.devnode.c_str(), handler.base(), &error)) {
            std::cerr << "vardex-usbdev: cannot serve " << added.devnode << ": "
                      << (error != nullptr ? error->message : "umockdev refused") << '\n';
            g_clear_error(&error);
            // Takes back the serve() above, as no client can reach this node.
            handler.forget(added.devnode);
            return;
        }
        servedNodes.insert(added.devnode);
        addDevice(portPath, kRootHubPath, *device, number, added.devnode);
        // Locked only now: enumerate() may wait for seconds, and deviceNode() should not have to
        // wait with it.
        std::lock_guard lock(mutex);
        attached[portPath] = std::move(added);
    }

    // The kernel takes the sysfs entry away first; udev's "remove" event follows.
    void unplug(const std::string& portPath) {
        AttachedDevice device;
        {
            // The entry is moved out under the lock, so deviceNode() is empty from here on even
            // while the "remove" event is still to come. A port that was never shown has no entry
            // and is ignored.
            std::lock_guard lock(mutex);
            const auto found = attached.find(portPath);
            if (found == attached.end()) return;
            device = std::move(found->second);
            attached.erase(found);
        }
        std::error_code ignored;
        // This is the entry that deviceDirectory() names. The device's own directory below the
        // root hub stays until remove().
        std::filesystem::remove(root / "sys/bus/usb/devices" / portPath, ignored);
        // With a lag of 0 the entry is already due, and finishDue() removes it in the same call.
        leaving.emplace_back(Clock::now() + std::chrono::milliseconds(options.removeLagMs), std::move(device));
        finishDue();
    }

    // The event goes out while the testbed still has the device; its sysfs directory is taken away
    // only afterwards.
    void remove(const AttachedDevice& device) {
        umockdev_testbed_uevent(testbed, device.sysPath.c_str(), "remove");
        // The node stays attached: umockdev would end a client that still holds it open,
        // where the kernel answers its requests with ENODEV.
        handler.forget(device.devnode);
        umockdev_testbed_remove_device(testbed, device.sysPath.c_str());
    }

    void finishDue() {
        // One reading of the clock serves the whole pass. Entries that are not yet due stay in the
        // list.
        const auto now = Clock::now();
        for (auto it = leaving.begin(); it != leaving.end();) {
            if (it->first > now) {
                ++it;
                continue;
            }
            remove(it->second);
            it = leaving.erase(it);
        }
    }

    // A device back at the port before its removal was announced: announce it now.
    void finishLeaving(const std::string& portPath) {
        // The due time is ignored on purpose. The new device gets the same sysfs path, so a
        // removal left for later would take away the new device instead of the old one.
        for (auto it = leaving.begin(); it != leaving.end();) {
            if (it->second.portPath != portPath) {
                ++it;
                continue;
            }
            remove(it->second);
            it = leaving.erase(it);
        }
    }

    // The timeout for poll: -1, which waits without limit, when nothing is leaving, and otherwise
    // the time to the earliest removal. Rounding up matters: with 0.3 ms left, a timeout of 0
    // would make the loop spin until the entry is due. An overdue entry gives 0.
    int nextTimeoutMs() const {
        if (leaving.empty()) return -1;
        auto first = leaving.front().first;
        for (const auto& entry : leaving) first = std::min(first, entry.first);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

    // "1-1.sock" gives "1-1"; a bare ".sock" or a name with another ending gives nothing.
    static std::optional<std::string> portOfSocket(const std::string& name) {
        const std::string suffix = ".sock";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return std::nullopt;
        return name.substr(0, name.size() - suffix.size());
    }

    void plugWhatIsThere() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(busFolder, error))
            if (entry.is_socket()) names.push_back(entry.path().filename().string());
        // Directory order is arbitrary, and sorting makes the device numbers repeatable. The order
        // is that of text, so "1-10.sock" comes before "1-2.sock".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (auto port = portOfSocket(name)) plug(*port);
    }

    // The thread's loop: waits for a folder event, the wake-up or the next due removal, whichever
    // comes first. An interrupted poll just goes round again; any other poll error ends the
    // thread.
    void follow() {
        std::array<char, 16 * 1024> buffer{};
        for (;;) {
            std::array<pollfd, 2> ready{{{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}}};
            if (::poll(ready.data(), ready.size(), nextTimeoutMs()) < 0 && errno != EINTR) return;
            // Looked at before the folder events, so that a stop does not first work through the
            // changes that are waiting.
            if ((ready[1].revents & POLLIN) != 0) break;
            if ((ready[0].revents & POLLIN) != 0) {
                const ssize_t got = ::read(inotify.get(), buffer.data(), buffer.size());
                // Each record is a fixed header plus a name of `len` bytes, padding included, so
                // the next one starts after both. A read that fails or finds nothing skips the
                // loop.
                for (ssize_t at = 0; got > 0 && at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    // Without a name the event does not concern an entry of the folder.
                    if (event->len == 0) continue;
                    const auto port = portOfSocket(event->name);
                    if (!port) continue;
                    // A rename into the folder counts as arriving and one out of it as leaving. A
                    // socket's event can come before the device listens, which enumerate() allows
                    // for.
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) plug(*port);
                    if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) unplug(*port);
                }
            }
            // Reached after each wait, so a poll that merely timed out still carries out the
            // removals that are due.
            finishDue();
        }
        // On a stop, devices already on their way out are announced without waiting for the rest
        // of their lag.
        for (const auto& entry : leaving) remove(entry.second);
        leaving.clear();
    }
};

Result<std::unique_ptr<UsbEmulation>> UsbEmulation::start(const std::filesystem::path& busFolder,
                                                          const UsbEmulationOptions& options) {
    // Checked before anything is created, so this failure leaves nothing to undo.
    if (!underPreload())
        return fail("the USB emulation must run under umockdev's preload (start the program with umockdev-wrapper)");
    auto parts = std::make_unique<Parts>();
    parts->busFolder = busFolder;
    parts->options = options;
    parts->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    parts->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The watch starts before plugWhatIsThere() reads the folder; the other way round, a device
    // arriving between the two would be missed.
    if (!parts->inotify.valid() || !parts->wake.valid() ||
        ::inotify_add_watch(parts->inotify.get(), busFolder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0)
        return fail("cannot watch the USB bus folder " + busFolder.string());
    parts->testbed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(parts->testbed);
    // The path keeps its own copy, so the string from umockdev can be freed at once.
    parts->root = root;
    g_free(root);
    const std::string hubNode = parts->devnodeFor(1);
    // The hub comes first because the devices name it as their parent. Its node gets no ioctl
    // handler.
    parts->addDevice("usb1", nullptr, rootHub(), 1, hubNode);
    // Runs on the caller's thread before the other one exists, so devices that were there and
    // answered are shown by the time start() returns.
    parts->plugWhatIsThere();
    // The thread refers to the Parts object itself. The local `parts` is moved from below and ends
    // with this function, so capturing it would leave the thread with a dangling reference.
    Parts& running = *parts;
    parts->thread = std::thread([&running] { running.follow(); });
    return std::unique_ptr<UsbEmulation>(new UsbEmulation(std::move(parts)));
}

UsbEmulation::UsbEmulation(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here, where Parts is a complete type, as the unique_ptr needs to delete it.
UsbEmulation::~UsbEmulation() = default;

const std::filesystem::path& UsbEmulation::root() const { return parts_->root; }

// Only builds the path; whether something exists there tells if the device is present.
std::filesystem::path UsbEmulation::deviceDirectory(const std::string& portPath) const {
    return parts_->root / "sys/bus/usb/devices" / portPath;
}

std::filesystem::path UsbEmulation::deviceNode(const std::string& portPath) const {
    // The follow() thread may be changing the map at this moment.
    std::lock_guard lock(parts_->mutex);
    const auto found = parts_->attached.find(portPath);
    if (found == parts_->attached.end()) return {};
    // The leading slash is dropped because joining an absolute path would replace the root instead
    // of extending it.
    return parts_->root / found->second.devnode.substr(1);
}

UsbEmulationCounters UsbEmulation::counters() const {
    const UsbfsCounters counted = parts_->handler.counters();
    return {counted.requests, counted.emptyReaps};
}

}  // namespace bench
