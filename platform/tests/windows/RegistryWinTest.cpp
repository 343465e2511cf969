// Serial port discovery from the registry, with the values the USB serial driver and the COM
// Name Arbiter would write, and the USB location of a port's device.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/SerialPortLocation.h"
#include "platform/SysfsSerialScan.h"

namespace {

// Creates the key with its missing parents, or opens it when it is already there, then stores the
// text as REG_SZ. Writing below HKEY_LOCAL_MACHINE needs elevated rights. The size is in bytes and
// counts the terminating null: "COM77" takes (5 + 1) * 2 = 12.
void setValue(const wchar_t* key, const wchar_t* name, const std::wstring& data) {
    HKEY handle = nullptr;
    // A failed ASSERT leaves only this helper, so SetUp goes on with its next value although the
    // test is already marked as failed.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
}

// A key that cannot be opened is passed over, so the cleanup also works after a setup that got
// only part of the way.
void removeValue(const wchar_t* key, const wchar_t* name) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &handle) == ERROR_SUCCESS) {
        ::RegDeleteValueW(handle, name);
        ::RegCloseKey(handle);
    }
}

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kArbiter = L"System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
// The last two parts repeat the '#'-separated parts of COM77's arbiter value below; that match
// ties the port to this key.
constexpr const wchar_t* kDevice = L"System\\CurrentControlSet\\Enum\\USB\\VID_1A3A&PID_0008\\WINTEST01";

class RegistryWin : public ::testing::Test {
protected:
    void SetUp() override {
        setValue(kSerialComm, L"\\Device\\USBSER077", L"COM77");
        setValue(kSerialComm, L"\\Device\\Serial77", L"COM78");
        setValue(kArbiter, L"COM77", L"\\??\\USB#VID_1A3A&PID_0008#WINTEST01#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
        // WINTEST02 gets no device key in this fixture, so COM78 has an owner but no location to
        // be found.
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

// The pointer refers into the scan's own list, so the scan must outlive it. Searching by name
// keeps the tests independent of the machine's real ports and of their order.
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
    // The arbiter does name an owner for COM78; the entry stays without one because its value is
    // not from the USB serial driver.
    EXPECT_EQ(other->instancePath, "");
}

// The path leads from the port name to the arbiter's owner and from there to the device key; each
// later expectation breaks it at a different step.
TEST_F(RegistryWin, APortsUsbLocationIsItsDevicesLocationInformation) {
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM77", {}), "Port_#0004.Hub_#0001");
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM78", {}), std::nullopt);  // its device has none
    EXPECT_EQ(platform::usbPortOfSerialPort("\\\\.\\COM79", {}), std::nullopt);  // no owner
    EXPECT_EQ(platform::usbPortOfSerialPort("COM77", {}), std::nullopt);         // not a device path
}

}  // namespace
