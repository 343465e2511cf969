#pragma once
// Scripted stand-ins for the manikins, the DFU counter, the CAN-module launcher and the
// operator; each records what the run asked of it, in order, in one shared event log.
// A parallel pass asks from several threads: the log is written under one lock.
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vardex/app/CanModuleLauncher.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/Operator.h"

namespace vardex::testing {

using EventLog = std::vector<std::string>;

inline std::mutex& eventLogLock() {
    static std::mutex lock;
    return lock;
}

inline void record(EventLog& log, std::string event) {
    const std::lock_guard lock(eventLogLock());
    log.push_back(std::move(event));
}

inline bool happened(const EventLog& log, const std::string& event) {
    const std::lock_guard lock(eventLogLock());
    return std::find(log.begin(), log.end(), event) != log.end();
}

// Takes the front of a script; its last entry repeats.
template <typename T>
T next(std::deque<T>& script, T fallback = {}) {
    // Without a fallback from the caller this is a value-initialised T: false for bool, a Scan
    // with no ports, a NodeflashRun that succeeds without output.
    if (script.empty()) return fallback;
    T value = script.front();
    // The script {false, true} answers false once and then true on every later call, so code that
    // polls does not run out of answers.
    if (script.size() > 1) script.pop_front();
    return value;
}

// The port count is set apart from the manikins, so a scan can report ports on which no manikin is
// identified.
struct Scan {
    int ports = 0;
    std::vector<ManikinInfo> manikins;
    // The candidate ports' paths; when empty, those of the manikins.
    std::vector<std::string> portPaths{};
};

class FakeManikins final : public ManikinCollection {
public:
    explicit FakeManikins(EventLog& log) : log_(log) {}

    std::deque<Scan> scans;
    std::vector<bool> serialWrites;
    bool upgradeModeTaken = true;  // false: its port could not be opened for the command

    int discoverPorts() override {
        current_ = next(scans);
        return current_.ports;
    }
    void identifyManikins() override { list_ = current_.manikins; }
    std::vector<ManikinInfo>& manikins() override { return list_; }
    std::vector<std::string> candidatePortPaths() override {
        std::vector<std::string> paths = current_.portPaths;
        if (paths.empty()) {
            for (const ManikinInfo& manikin : current_.manikins) paths.push_back(manikin.portPath);
        }
        return paths;
    }
    bool rebootManikin(const ManikinInfo& manikin) override {
        record(log_, "reboot " + manikin.portPath);
        return true;
    }
    bool enterUpgradeMode(const ManikinInfo& manikin) override {
        record(log_, "upgrade mode " + manikin.portPath);
        return upgradeModeTaken;
    }
    bool writeSerialNumber(const ManikinInfo& manikin, const std::string& serial) override {
        record(log_, "serial " + manikin.portPath + " " + serial);
        return true;
    }

private:
    EventLog& log_;
    Scan current_;
    std::vector<ManikinInfo> list_;
};

struct NodeflashRun {
    bool succeeds = true;
    std::vector<std::string> lines;
};

class FakeLauncher final : public CanModuleLauncher {
public:
    explicit FakeLauncher(EventLog& log) : log_(log) {}

    std::deque<NodeflashRun> runs;

    // Called while a run goes on, with its port: a test can hold the run there.
    std::function<void(const std::string& port)> whileRunning;

    bool runNodeflash(const std::string& port, bool force, bool information) override {
        record(log_, std::string("nodeflash ") + port + (force ? " -f" : information ? " -i" : ""));
        if (whileRunning) whileRunning(port);
        const NodeflashRun run = next(runs);
        output_ = run.lines;
        hasOutput_ = true;
        return run.succeeds;
    }
    std::optional<std::vector<std::string>> takeOutput() override {
        if (!hasOutput_) return std::nullopt;
        hasOutput_ = false;
        return output_;
    }
    void discardOldOutput() override { record(log_, "discard output"); }

private:
    EventLog& log_;
    std::vector<std::string> output_;
    bool hasOutput_ = false;
};

class FakeOperator final : public Operator {
public:
    explicit FakeOperator(EventLog& log) : log_(log) {}

    std::deque<MessageAnswer> answers;  // for questions; OK boxes need none
    // The queue starts with one nullopt, which means no choice. Assign a new queue to script
    // answers; with push_back the first answer would still be nullopt.
    std::deque<std::optional<int>> selections{std::nullopt};
    std::deque<std::optional<FirmwareChoice>> typeChoices{std::nullopt};
    std::deque<bool> upgrades{true};
    std::deque<bool> waitCancels;  // answers of otherRunWaitCancelled, false when used up
    UpgradeWindowRequest lastRequest;

    MessageAnswer showMessage(const std::string& text, MessageButtons buttons, MessageIcon) override {
        record(log_, "message " + text);
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        return next(answers, MessageAnswer::Cancel);
    }
    std::optional<int> selectManikin(const ManikinSelection& selection) override {
        record(log_, "select " + selection.adultLegacyVersion + "|" + selection.babyLegacyVersion + "|" +
                         selection.currentGenVersion);
        return next(selections);
    }
    std::optional<FirmwareChoice> chooseManikinType() override {
        record(log_, "choose type");
        return next(typeChoices);
    }
    void showCanModuleWait() override {}
    void keepResponsive() override {}
    void hideCanModuleWait() override {}
    void showOtherRunWait() override { record(log_, "other run wait"); }
    bool otherRunWaitCancelled() override {
        record(log_, "cancelled?");
        return next(waitCancels, false);
    }
    void hideOtherRunWait() override { record(log_, "other run wait gone"); }
    bool runUpgradeWindow(const UpgradeWindowRequest& request) override {
        record(log_, "upgrade window '" + request.firmwarePath + "'" + (request.closeWhenDone ? " close" : "") +
                         (request.silent ? " silent" : ""));
        lastRequest = request;
        return next(upgrades);
    }

private:
    EventLog& log_;
};

}  // namespace vardex::testing
