// Serial port discovery from the registry, with the values the USB serial driver and the COM
// Name Arbiter would write, and the USB location of a port's device.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SerialPortLocation.h"
#include "platform/SysfsSerialScan.h"
#include "platform/UsbDriverBinding.h"

namespace {

// Makes the key with any missing parents and stores a string value. It returns void because
// ASSERT_EQ requires that, so a failure here leaves only this helper and the calling test goes on.
// The size includes the closing zero: "COM77" is 6 characters, 12 bytes. Writing below
// HKEY_LOCAL_MACHINE needs administrator rights.
void setValue(const wchar_t* key, const wchar_t* name, const std::wstring& data) {
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
}

// A missing key or value is passed over, so cleaning up also works after a setup that got only
// part of the way.
void removeValue(const wchar_t* key, const wchar_t* name) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &handle) == ERROR_SUCCESS) {
        ::RegDeleteValueW(handle, name);
        ::RegCloseKey(handle);
    }
}

// The three keys form the path of a lookup: SERIALCOMM gives the COM name of a driver's device,
// the arbiter gives the owner of that COM name, and the owner's key below Enum holds the location.
constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kArbiter = L"System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
constexpr const wchar_t* kDevice = L"System\\CurrentControlSet\\Enum\\USB\\VID_1A3A&PID_0008\\WINTEST01";

// Puts two ports into the machine's real registry and takes them out after each test. Both ports
// have an owner with the arbiter, but only the device of COM77 has a key with a location.
class RegistryWin : public ::testing::Test {
protected:
    void SetUp() override {
        setValue(kSerialComm, L"\\Device\\USBSER077", L"COM77");
        setValue(kSerialComm, L"\\Device\\Serial77", L"COM78");
        // An interface path has # where the key below Enum has backslashes, and ends in the
        // interface class. This one therefore leads to USB\VID_1A3A&PID_0008\WINTEST01, the key in
        // kDevice.
        setValue(kArbiter, L"COM77", L"\\??\\USB#VID_1A3A&PID_0008#WINTEST01#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
        setValue(kArbiter, L"COM78", L"\\??\\USB#VID_1A3A&PID_0008#WINTEST02#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
        setValue(kDevice, L"LocationInformation", L"Port_#0004.Hub_#0001");
    }
    void TearDown() override {
        removeValue(kSerialComm, L"\\Device\\USBSER077");
        removeValue(kSerialComm, L"\\Device\\Serial77");
        removeValue(kArbiter, L"COM77");
        removeValue(kArbiter, L"COM78");
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDevice);
    }
};

// Returns a pointer into the scan, valid only while the scan lives, or null if no entry has the
// name. The tests look entries up by name because the machine may have other ports.
const platform::SerialPortEntry* entryNamed(const platform::SerialScan& scan, const std::string& name) {
    for (const auto& entry : scan.ports) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

TEST_F(RegistryWin, EveryValueIsAnEntryAndOnlyTheUsbSerialDriversCarryTheirOwner) {
    const platform::SerialScan scan = platform::scanSerialPorts({});
    ASSERT_TRUE(scan.treeFound);
    const auto* usb = entryNamed(scan, "\\Device\\USBSER077");
    ASSERT_NE(usb, nullptr);
    EXPECT_TRUE(usb->usbSerialDriver);
    EXPECT_EQ(usb->portPath, "\\\\.\\COM77");
    EXPECT_EQ(usb->instancePath, "\\??\\USB#VID_1A3A&PID_0008#WINTEST01#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    const auto* other = entryNamed(scan, "\\Device\\Serial77");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->usbSerialDriver);
    // The arbiter does name an owner for COM78, but it is not carried over for a port of another
    // driver.
    EXPECT_EQ(other->instancePath, "");
}

TEST_F(RegistryWin, APortsUsbLocationIsItsDevicesLocationInformation) {
    // COM77 leads to WINTEST01 through the arbiter, and the location is read from that device's
    // key.
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM77", {}), "Port_#0004.Hub_#0001");
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM78", {}), std::nullopt);  // its device has none
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM79", {}), std::nullopt);  // no owner
    EXPECT_EQ(platform::usbPortOfSerialPort("COM77", {}), std::nullopt);         // not a device path
}

// The keys a PC's PnP manager makes for a manikin's serial device in each of its shapes; the
// arbiter's owner names the instance that owns the port. Only the USB device node's location
// is the hub port's: an interface function's is not.
struct DeviceShape {
    const char* what;
    // Key paths below Enum, each with its values as pairs of name and data.
    std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> keys;
    // Stored with the arbiter as the owner of COM77, either as an interface path or as a plain
    // instance path.
    std::wstring owner;
    // The expected answer, or nullopt where no location may be given.
    std::optional<std::string> location;
};

constexpr const wchar_t* kEnum = L"System\\CurrentControlSet\\Enum\\";

std::vector<DeviceShape> deviceShapes() {
    // The setup classes of serial ports and of USB devices, which mark a node as the port itself
    // or as a composite parent.
    const std::pair<std::wstring, std::wstring> kPorts{L"ClassGUID", L"{4d36e978-e325-11ce-bfc1-08002be10318}"};
    const std::pair<std::wstring, std::wstring> kUsb{L"ClassGUID", L"{36fc9e60-c465-11cf-8056-444553540000}"};
    const std::wstring composite = L"USB\\VID_1A3A&PID_0009\\WINTEST03";
    // The function's instance id begins with its parent's ParentIdPrefix: 7&2b5c81f&0&0000 starts
    // with 7&2b5c81f&0, which belongs to WINTEST03. WINTEST05 has the same vendor and product but
    // the prefix 7&11aa22b&0, so it is not the parent.
    const std::wstring function = L"USB\\VID_1A3A&PID_0009&MI_00\\7&2b5c81f&0&0000";
    const std::wstring interfaceLocation = L"0000.0014.0000.001.000.000.000.000.000";
    // With both composite devices present, the prefix has to select Hub port 0005 and not 0006.
    // With only WINTEST05 present the answer must be empty, neither its location nor the
    // function's own. The last owner contains parent steps, and must give nothing although its
    // vendor and product have a device.
    return {
        {"a whole CDC device, owned through its interface path",
         {{L"USB\\VID_1A3A&PID_0009\\WINTEST04", {{L"LocationInformation", L"Port_#0002.Hub_#0001"}, kPorts}}},
         L"\\\\?\\usb#vid_1a3a&pid_0009#wintest04#{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
         "Port_#0002.Hub_#0001"},
        {"a device without a serial number, keyed by its hub's ParentIdPrefix and port",
         {{L"USB\\VID_1A3A&PID_0009\\5&1b2c3d4e&0&3", {{L"LocationInformation", L"Port_#0003.Hub_#0001"}, kPorts}}},
         L"USB\\VID_1A3A&PID_0009\\5&1b2c3d4e&0&3",
         "Port_#0003.Hub_#0001"},
        {"a composite device whose interface 0 owns the port",
         {{composite, {{L"LocationInformation", L"Port_#0005.Hub_#0001"}, {L"ParentIdPrefix", L"7&2b5c81f&0"}, kUsb}},
          {L"USB\\VID_1A3A&PID_0009\\WINTEST05",
           {{L"LocationInformation", L"Port_#0006.Hub_#0001"}, {L"ParentIdPrefix", L"7&11aa22b&0"}, kUsb}},
          {function, {{L"LocationInformation", interfaceLocation}, kPorts}}},
         function,
         "Port_#0005.Hub_#0001"},
        {"a composite device's function through its interface path",
         {{composite, {{L"LocationInformation", L"Port_#0005.Hub_#0001"}, {L"ParentIdPrefix", L"7&2b5c81f&0"}, kUsb}},
          {function, {{L"LocationInformation", interfaceLocation}, kPorts}}},
         L"\\\\?\\usb#vid_1a3a&pid_0009&mi_00#7&2b5c81f&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
         "Port_#0005.Hub_#0001"},
        {"a function whose composite device is not known",
         {{L"USB\\VID_1A3A&PID_0009\\WINTEST05",
           {{L"LocationInformation", L"Port_#0006.Hub_#0001"}, {L"ParentIdPrefix", L"7&11aa22b&0"}, kUsb}},
          {function, {{L"LocationInformation", interfaceLocation}, kPorts}}},
         function,
         std::nullopt},
        {"an owner that climbs out of the device tree",
         {{L"USB\\VID_1A3A&PID_0009\\WINTEST04", {{L"LocationInformation", L"Port_#0002.Hub_#0001"}, kPorts}}},
         L"USB\\VID_1A3A&PID_0009\\..\\..\\..",
         std::nullopt},
    };
}

TEST_F(RegistryWin, APortsUsbLocationIsThatOfItsUsbDeviceNodeInEveryShapeOfDevice) {
    for (const DeviceShape& shape : deviceShapes()) {
        SCOPED_TRACE(shape.what);
        for (const auto& [key, values] : shape.keys) {
            for (const auto& [name, data] : values) setValue((kEnum + key).c_str(), name.c_str(), data);
        }
        // Replaces the owner written by SetUp; TearDown removes the value whichever owner it
        // holds.
        setValue(kArbiter, L"COM77", shape.owner);
        EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM77", {}), shape.location);
        // The shapes share keys, so each must be gone before the next is written. Otherwise
        // WINTEST03 would still be there when the case without a known parent runs.
        for (const auto& [key, values] : shape.keys) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kEnum + key).c_str());
    }
}

// What a PC holds for a hardware id: nothing on a new PC; a driver package's INF in the driver
// database after pnputil /add-driver; an earlier instance's key with the driver it was bound to.
TEST(UsbDriverBindingWin, ADeviceIsDrivenWhereTheDriverStoreOrAnEarlierWinUsbBindingSaysSo) {
    constexpr std::uint16_t vendor = 0x1A3A, product = 0x7E57;
    const std::wstring database = L"System\\DriverDatabase\\DeviceIds\\USB\\VID_1A3A&PID_7E57";
    const std::wstring device = L"System\\CurrentControlSet\\Enum\\USB\\VID_1A3A&PID_7E57";
    // Deleting a tree that is not there only returns an error, which is ignored. It can therefore
    // run first, to drop what an interrupted run left, and again between the steps.
    const auto clean = [&] {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, database.c_str());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, device.c_str());
    };
    clean();
    EXPECT_EQ(platform::usbDriverBindingOf(vendor, product), platform::UsbDriverBinding::noDriver);

    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, database.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE flags[] = {0x01, 0xFF, 0x00, 0x00};
    ::RegSetValueExW(key, L"oem42.inf", 0, REG_BINARY, flags, sizeof(flags));
    ::RegCloseKey(key);
    // The driver database entry is enough by itself: no instance of the device has a key at this
    // point.
    EXPECT_EQ(platform::usbDriverBindingOf(vendor, product), platform::UsbDriverBinding::willBind);
    // The next product number has no entry, so a match on the vendor alone would fail here.
    EXPECT_EQ(platform::usbDriverBindingOf(vendor, 0x7E58), platform::UsbDriverBinding::noDriver);
    clean();

    // An instance bound to another driver, or to none, does not count; one bound to WinUSB does.
    setValue((device + L"\\SERIAL1").c_str(), L"Service", L"usbser");
    // This instance has no Service value at all, which stands for a device without a driver.
    setValue((device + L"\\SERIAL2").c_str(), L"DeviceDesc", L"STM Device in DFU Mode");
    EXPECT_EQ(platform::usbDriverBindingOf(vendor, product), platform::UsbDriverBinding::noDriver);
    // The two other instances are still there, so one matching instance among several has to be
    // enough. The service name is in capitals here and must still count as WinUSB.
    setValue((device + L"\\SERIAL3").c_str(), L"Service", L"WINUSB");
    EXPECT_EQ(platform::usbDriverBindingOf(vendor, product), platform::UsbDriverBinding::willBind);
    clean();
}

}  // namespace
