/*
 * Tests how a run gets past the lock that keeps vardex runs apart. admitRun receives the taking of
 * the lock as a function, so a test can pass a simulated holder that never lets go or the real
 * RunLock on a scratch file. Its answer is a lock, an outcome with which the run must end, or
 * neither, in which case the run goes on unlocked. The fakes write into one shared event log,
 * whose length and order show what the operator saw. The last test follows a refusal through
 * runVardex to the report and the exit code.
 */
#include "vardex/app/RunAdmission.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Interruption.h"
#include "vardex/app/VardexApplication.h"
#include "vardex/testing/OrchestrationFakes.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using platform::RunLock;
using platform::RunLockHeld;
using testing::EventLog;
using testing::FakeOperator;

// Another run holds the lock for good: the wait is asked at every poll, with the time a
// real poll would have waited, until it gives up.
std::variant<RunLock, RunLockHeld, std::string> heldForGood(const RunLock::KeepWaiting& keepWaiting) {
    // Nothing sleeps: the time is only counted up, so a limit of 1 s or 600 s passes almost at
    // once. An empty function means that the caller will not wait, and the loop then ends before
    // calling it.
    for (std::chrono::milliseconds waited{0}; keepWaiting && keepWaiting(waited); waited += RunLock::kPollInterval) {}
    return RunLockHeld{};
}

RunOptions optionsOf(bool silent, bool info, bool checkOccupied) {
    RunOptions options;
    options.silent = silent;
    options.info = info;
    options.checkManikinsOccupied = checkOccupied;
    return options;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// In a process of its own (a death test forks), so the signal stays there.
TEST(RunAdmissionDeathTest, ASignalEndsTheWaitAtOnceAsCancelled) {
    // The child exits with 0 only if the wait ended quickly, with the right message and as
    // cancelled. The handlers go in before the signal is raised, since SIGTERM would otherwise
    // kill the process. The outcome matters most: the simulated 600 s pass quickly too, but
    // running out of time would give UpgradeFailed. The message is copied to the error stream so
    // that a failure shows it.
    EXPECT_EXIT(
        {
            platform::installInterruptionHandlers();
            ::raise(SIGTERM);
            EventLog log;
            FakeOperator person(log);
            std::ostringstream errors;
            const auto start = std::chrono::steady_clock::now();
            const RunAdmission admission = admitRun(optionsOf(true, false, false), heldForGood, person, 600s, errors);
            const bool prompt = std::chrono::steady_clock::now() - start < 1s;
            const bool told = errors.str() ==
                              "vardex: the wait for the other vardex run was stopped by a signal; no "
                              "manikin was touched\n";
            std::cerr << errors.str();
            std::exit(prompt && told && admission.outcome == ResultCode::UpgradeCancelled ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// What each mode does while another run holds the manikins, waiting at most 1 s.
TEST(RunAdmission, EachModeWaitsAsFarAsItMay) {
    const std::string waiting =
        "vardex: another vardex run is working on the manikins of this computer; waiting until it ends, at most 1 s "
        "(Ctrl-C stops this run)";
    const std::string timedOut =
        "vardex: Another vardex run has been working on the manikins of this computer for 1 s, so this run ends "
        "without touching them. Run vardex again when the other run has ended. (VARDEX_RUN_LOCK_TIMEOUT sets how long "
        "to wait, in seconds)";
    struct Case {
        const char* name;
        RunOptions options;
        // The fake operator's answers, one for each time it is asked; true cancels the wait. With
        // none listed, it never cancels.
        std::deque<bool> cancels;
        ResultCode outcome;
        std::string errors;
        std::size_t operatorEvents;  // wait window shown, asked, taken down, and any message
    };
    // The event counts add up like this: 5 is the window shown, three questions (no, no, yes) and
    // the window gone. 14 is the window shown, eleven questions, the window gone and one message
    // that the time is up. The eleven follow from kPollInterval and the limit of 1 s, so a change
    // to either changes the count. Modes that have no operator to ask log nothing.
    const Case cases[] = {
        {"check occupied, also with info",
         optionsOf(false, true, true),
         {},
         ResultCode::ManikinsOccupied,
         "vardex: another vardex run is working on the manikins of this computer, so they count as occupied; run "
         "vardex again when it has ended\n",
         0},
        {"silent", optionsOf(true, false, false), {}, ResultCode::UpgradeFailed, waiting + "\n" + timedOut + "\n", 0},
        {"info", optionsOf(false, true, false), {}, ResultCode::UpgradeFailed, waiting + "\n" + timedOut + "\n", 0},
        {"interactive, cancelled",
         optionsOf(false, false, false),
         {false, false, true},
         ResultCode::UpgradeCancelled,
         waiting + "\nvardex: the wait for the other vardex run was cancelled; no manikin was touched\n",
         5},
        {"interactive, never cancelled",
         optionsOf(false, false, false),
         {},
         ResultCode::UpgradeFailed,
         waiting + "\n" + timedOut + "\n",
         14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        FakeOperator person(log);
        person.waitCancels = c.cancels;
        std::ostringstream errors;
        const RunAdmission admission = admitRun(c.options, heldForGood, person, 1s, errors);
        EXPECT_FALSE(admission.lock.has_value());
        EXPECT_EQ(admission.outcome, c.outcome);
        EXPECT_EQ(errors.str(), c.errors);
        EXPECT_EQ(log.size(), c.operatorEvents);
        if (c.operatorEvents > 0) {
            EXPECT_EQ(log.front(), "other run wait");
            // After a timeout the message comes last, so the window's removal is the event before
            // it; after a cancel the removal itself is last. Either way the window must not stay
            // up.
            const std::string last = c.outcome == ResultCode::UpgradeFailed ? log[log.size() - 2] : log.back();
            EXPECT_EQ(last, "other run wait gone");
        }
    }
}

TEST(RunAdmission, AFreeLockIsHeldAndAnUnusableOneLetsTheRunGoOn) {
    char pattern[] = "/tmp/vardex-admission-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    EventLog log;
    FakeOperator person(log);
    std::ostringstream errors;
    // The real lock on a scratch file, so a vardex run at work on this computer cannot disturb the
    // test.
    const TakeRunLock real = [&](const RunLock::KeepWaiting& keepWaiting) {
        return RunLock::take((folder / "vardex-run.lock").string(), keepWaiting);
    };
    // Not const, because it owns the lock and has to let it go further down. Until then the second
    // request must be refused, even though it comes from the same process.
    RunAdmission first = admitRun(optionsOf(false, false, false), real, person, 1s, errors);
    EXPECT_TRUE(first.lock.has_value());
    EXPECT_FALSE(first.outcome.has_value());
    // The lock really is held: a second run checking occupancy is told so at once.
    const auto start = std::chrono::steady_clock::now();
    // The limit of 600 s is there to expose a mistake: if the occupancy check waited at all, the 5
    // s bound below would be broken.
    EXPECT_EQ(admitRun(optionsOf(true, false, true), real, person, 600s, errors).outcome, ResultCode::ManikinsOccupied);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    first.lock.reset();
    // The lock is free again after the reset. This admission is a temporary, so it gives the lock
    // back at the end of the statement.
    EXPECT_TRUE(admitRun(optionsOf(true, false, false), real, person, 1s, errors).lock.has_value());

    // A folder at the lock's name cannot be opened as a lock file. That must not stop the run: it
    // gets neither a lock nor an outcome, only a warning.
    std::filesystem::create_directory(folder / "folder.lock");
    errors.str("");
    const TakeRunLock unusable = [&](const RunLock::KeepWaiting& keepWaiting) {
        return RunLock::take((folder / "folder.lock").string(), keepWaiting);
    };
    const RunAdmission without = admitRun(optionsOf(true, false, false), unusable, person, 1s, errors);
    EXPECT_FALSE(without.lock.has_value());
    EXPECT_FALSE(without.outcome.has_value());
    EXPECT_EQ(firstLine(errors.str()).rfind("vardex: cannot open the run lock ", 0), 0u) << errors.str();
    // Covers all the admissions above: even the interactive one showed no window, because its lock
    // was free.
    EXPECT_TRUE(log.empty());
    std::filesystem::remove_all(folder);
}

// A run that may not go on touches nothing, not even the CAN output of the run at work,
// and still leaves its report with the outcome that is its exit code.
TEST(RunAdmission, ARunThatMayNotGoOnEndsWithItsReport) {
    char pattern[] = "/tmp/vardex-admission-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    EventLog log;
    testing::FakeManikins manikins(log);
    testing::FakeLauncher launcher(log);
    FakeOperator person(log);
    std::ostringstream errors;
    const std::string logPath = (folder / "run.log").string();
    const std::vector<std::string> arguments{"vardex", "--checkManikinsOccupied"};
    // Everything the run could touch writes to the one log, the DFU count included, so an empty
    // log afterwards proves that it ended right after the refusal.
    const int status = runVardex(
        arguments, {manikins,
                    [&] {
                        log.push_back("count DFU");
                        return 0;
                    },
                    launcher, person, [&] { return logPath; }, errors,
                    [](const std::string&) { return std::optional<std::string>(); },
                    [&](const RunOptions& options) { return admitRun(options, heldForGood, person, 1s, errors); }});
    EXPECT_EQ(status, 8);
    EXPECT_TRUE(log.empty()) << log.front();
    std::ifstream file(logPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The occupied count is 0 although the result is 8: the lock was refused before any port was
    // looked at, so there was nothing to count.
    EXPECT_EQ(text.str(),
              "{\r\r\n"
              "  \"Commands\": [\r\r\n"
              "    \"--checkManikinsOccupied\"\r\r\n"
              "  ],\r\r\n"
              "  \"Manikins\": [],\r\r\n"
              "  \"ManikinsInDfU\": {\r\r\n"
              "    \"Count\": 0\r\r\n"
              "  },\r\r\n"
              "  \"ManikinsOccupied\": {\r\r\n"
              "    \"Count\": 0\r\r\n"
              "  },\r\r\n"
              "  \"Application_Result\": {\r\r\n"
              "    \"Value\": 8,\r\r\n"
              "    \"Description\": \"Manikins occupied by other application\"\r\r\n"
              "  }\r\r\n"
              "}\r\n");
    EXPECT_NE(errors.str().find("vardex: the report is in " + logPath + "\n"), std::string::npos) << errors.str();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vardex
