/*
 * Answers USB requests from memory. The bus and its connections share one State, so a connection
 * stays usable after the bus object is gone. Each connection remembers the instance it was opened
 * on and compares it on every request; after a replug the numbers differ and the request ends as
 * gone. Descriptor reads are served from the table under the lock, while other requests go to the
 * device's script after the lock is released.
 */
#include "dfu/testing/scripted_bus.h"

namespace dfu::testing {
namespace {

constexpr uint8_t getDescriptor = 6;

// Low byte first, as USB sends words: 0xDF11 becomes 0x11, 0xDF.
void appendWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

// Two header bytes, then two bytes per character: "AB" gives 6, 3, 'A', 0, 'B', 0. The length is a
// single byte, so the text may have at most 126 characters (2 + 252 = 254).
std::vector<uint8_t> stringDescriptor(const std::string& text) {
    std::vector<uint8_t> out{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    // Going through uint8_t keeps a negative char from spreading its sign into the high byte.
    for (char c : text) appendWord(out, static_cast<uint8_t>(c));
    return out;
}

DescriptorTable DescriptorTable::bootLoader(const std::string& serial, const std::vector<std::string>& targets) {
    DescriptorTable table;
    table.device = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
    appendWord(table.device, 0x0483);
    appendWord(table.device, 0xDF11);
    appendWord(table.device, 0x2200);
    // String indexes 1, 2 and 3, then one configuration; they must match the entries filled in at
    // the end. The descriptor comes to 8 + 6 + 4 = 18 bytes, as its first byte says.
    table.device.insert(table.device.end(), {1, 2, 3, 1});
    // Bytes 2 and 3 hold the total length, which is known only once all the parts are appended.
    table.configuration = {9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    for (size_t i = 0; i < targets.size(); ++i) {
        const auto alternate = static_cast<uint8_t>(i);
        // Every target is another alternate of interface 0, and alternate i names string 4 + i, so
        // two targets use strings 4 and 5.
        table.configuration.insert(table.configuration.end(),
                                   {9, 4, 0, alternate, 0, 0xFE, 1, 2, static_cast<uint8_t>(4 + i)});
        table.strings[static_cast<uint8_t>(4 + i)] = stringDescriptor(targets[i]);
    }
    table.configuration.insert(table.configuration.end(), {9, 0x21, 0x0B, 0xFF, 0x00});
    appendWord(table.configuration, 2048);
    appendWord(table.configuration, 0x011A);
    // Two targets give 9 + 2 * 9 + 9 = 36, stored as 36, 0.
    table.configuration[2] = static_cast<uint8_t>(table.configuration.size() & 0xFF);
    table.configuration[3] = static_cast<uint8_t>(table.configuration.size() >> 8);
    // The language list holds one language, 0x0409, US English.
    table.strings[0] = {4, 3, 0x09, 0x04};
    table.strings[1] = stringDescriptor("scripted");
    table.strings[2] = stringDescriptor("Scripted boot loader");
    table.strings[3] = stringDescriptor(serial);
    return table;
}

struct Attached {
    ScriptedDevice device;
    int instance = 1;
    int opens = 0;
    int descriptorReads = 0;
};

// The mutex guards the whole map and is not recursive, so a bus method that calls another one must
// not hold it at that point.
struct ScriptedBus::State {
    mutable std::mutex mutex;
    std::map<std::string, Attached> ports;
};

namespace {

class Connection final : public UsbDevice {
public:
    Connection(std::shared_ptr<ScriptedBus::State> state, std::string port, int instance)
        : state_(std::move(state)), port_(std::move(port)), instance_(instance) {}

    TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) override {
        // The script is copied under the lock and run without it: it may then call the bus itself,
        // for instance to replug the device, without deadlock, and the copy survives a detach in
        // the meantime.
        RequestScript script;
        {
            std::lock_guard lock(state_->mutex);
            Attached* attached = current();
            if (attached == nullptr) return {TransferStatus::gone, {}};
            // 0x80 is a standard request that reads from the device; a GET_DESCRIPTOR with another
            // request type goes to the script.
            if (setup.requestType == 0x80 && setup.request == getDescriptor) {
                // Counted before the lookup, so a read that ends in a stall counts too.
                ++attached->descriptorReads;
                return descriptor(attached->device.descriptors, setup);
            }
            script = attached->device.script;
        }
        if (!script) return {TransferStatus::stall, {}};
        return script(setup, out);
    }

    // Builds the standard SET_INTERFACE request (11) and sends it through control, so the script
    // sees it and a device without a script stalls.
    TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
        const SetupPacket setInterface{0x01, 11, alternate, interfaceNumber, 0};
        return control(setInterface, {}).status;
    }

private:
    // The caller must hold the mutex, and the pointer is good only while it does, since a detach
    // erases the entry.
    Attached* current() {
        const auto found = state_->ports.find(port_);
        return found == state_->ports.end() || found->second.instance != instance_ ? nullptr : &found->second;
    }

    static TransferResult descriptor(const DescriptorTable& table, const SetupPacket& setup) {
        // The value carries the type in its high byte and the index in its low byte: 0x0302 asks
        // for string 2.
        const auto type = static_cast<uint8_t>(setup.value >> 8);
        const auto index = static_cast<uint8_t>(setup.value & 0xFF);
        const std::vector<uint8_t>* bytes = nullptr;
        if (type == 1) bytes = &table.device;
        if (type == 2 && index == 0) bytes = &table.configuration;
        if (type == 3) {
            const auto found = table.strings.find(index);
            if (found != table.strings.end()) bytes = &found->second;
        }
        // An empty entry is one the device does not answer.
        if (bytes == nullptr || bytes->empty()) return {TransferStatus::stall, {}};
        // A request for 9 bytes of a 36-byte configuration gets the first 9, and one for 255 gets
        // all 36.
        const size_t length = std::min<size_t>(bytes->size(), setup.length);
        return {TransferStatus::ok,
                std::vector<uint8_t>(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length))};
    }

    std::shared_ptr<ScriptedBus::State> state_;
    std::string port_;
    int instance_;
};

}  // namespace

ScriptedBus::ScriptedBus() : state_(std::make_shared<State>()) {}

// Attaching to an occupied port replaces the device and raises the instance, which cuts off older
// connections, but the counts go on.
void ScriptedBus::attach(const std::string& port, ScriptedDevice device) {
    std::lock_guard lock(state_->mutex);
    Attached& attached = state_->ports[port];
    attached.device = std::move(device);
    ++attached.instance;
}

// The counts leave with the entry, so opens and descriptorReads return 0 afterwards.
void ScriptedBus::detach(const std::string& port) {
    std::lock_guard lock(state_->mutex);
    state_->ports.erase(port);
}

// Only the instance changes; descriptors, script and counts stay. An unknown port is ignored.
void ScriptedBus::replug(const std::string& port) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->ports.find(port);
    if (found != state_->ports.end()) ++found->second.instance;
}

std::vector<std::string> ScriptedBus::ports() {
    std::vector<std::string> found;
    // devices() takes the lock itself, so it must not be held here.
    for (BusDevice& device : devices()) found.push_back(std::move(device.portPath));
    return found;
}

std::vector<BusDevice> ScriptedBus::devices() {
    std::lock_guard lock(state_->mutex);
    std::vector<BusDevice> found;
    // The map gives the ports in the order of their names, not of attachment.
    for (const auto& [port, attached] : state_->ports) found.push_back({port, std::to_string(attached.instance)});
    return found;
}

std::unique_ptr<UsbDevice> ScriptedBus::open(const std::string& portPath) { return openDevice(portPath).device; }

OpenedDevice ScriptedBus::openDevice(const std::string& portPath) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->ports.find(portPath);
    if (found == state_->ports.end()) return {nullptr, OpenFailure::absent};
    // Counted before the refusal below, so refused attempts show up in opens().
    ++found->second.opens;
    if (found->second.device.openFailure != OpenFailure::none) return {nullptr, found->second.device.openFailure};
    return {std::make_unique<Connection>(state_, portPath, found->second.instance), OpenFailure::none};
}

int ScriptedBus::opens(const std::string& port) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->ports.find(port);
    return found == state_->ports.end() ? 0 : found->second.opens;
}

int ScriptedBus::descriptorReads(const std::string& port) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->ports.find(port);
    return found == state_->ports.end() ? 0 : found->second.descriptorReads;
}

}  // namespace dfu::testing
