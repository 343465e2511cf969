#pragma once
// The manikins on the serial ports, as the run uses them. The real one is VivaxManikins.
#include <optional>
#include <string>
#include <vector>

#include "vardex/link/ManikinInfo.h"
#include "vardex/link/VivaxManikins.h"

namespace vardex {

class ManikinCollection {
public:
    virtual ~ManikinCollection() = default;

    // Refills the candidate port list; returns its size.
    virtual int discoverPorts() = 0;
    // Rebuilds the manikin list from the candidate ports.
    virtual void identifyManikins() = 0;
    virtual std::vector<ManikinInfo>& manikins() = 0;
    // The paths of the candidate ports of the last discovery, answering or not. By default
    // those of the identified manikins, for a collection that knows no others.
    virtual std::vector<std::string> candidatePortPaths() {
        std::vector<std::string> paths;
        for (const ManikinInfo& manikin : manikins()) {
            paths.push_back(manikin.portPath);
        }
        return paths;
    }
    virtual bool rebootManikin(const ManikinInfo& manikin) = 0;
    virtual bool enterUpgradeMode(const ManikinInfo& manikin) = 0;
    virtual bool writeSerialNumber(const ManikinInfo& manikin, const std::string& serialNumber) = 0;
    // Candidate ports this user may not open (permission denied): they count as occupied.
    virtual std::vector<std::string> portsWithoutAccess() const { return {}; }
};

class SerialPortManikins final : public ManikinCollection {
public:
    SerialPortManikins() = default;

    int discoverPorts() override { return manikins_.discoverPorts(); }
    void identifyManikins() override { manikins_.identifyManikins(); }
    std::vector<ManikinInfo>& manikins() override { return manikins_.manikins(); }
    std::vector<std::string> candidatePortPaths() override {
        std::vector<std::string> paths;
        for (const ManikinInfo& candidate : manikins_.candidatePorts()) paths.push_back(candidate.portPath);
        return paths;
    }
    bool rebootManikin(const ManikinInfo& manikin) override { return manikins_.rebootManikin(manikin); }
    bool enterUpgradeMode(const ManikinInfo& manikin) override { return manikins_.enterUpgradeMode(manikin); }
    bool writeSerialNumber(const ManikinInfo& manikin, const std::string& serialNumber) override {
        return manikins_.writeSerialNumber(manikin, serialNumber);
    }
    std::vector<std::string> portsWithoutAccess() const override { return manikins_.portsWithoutAccess(); }
    // The firmware version the manikin on `portPath` reports; nothing while none answers.
    std::optional<std::string> firmwareVersionOn(const std::string& portPath) const {
        const std::optional<ManikinInfo> info = manikins_.readDeviceInfoOn(portPath);
        if (!info) return std::nullopt;
        return info->firmwareVersion;
    }

private:
    VivaxManikins manikins_;
};

}  // namespace vardex
