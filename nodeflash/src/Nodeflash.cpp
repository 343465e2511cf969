/*
 * Takes the program from its arguments to its exit status. runNodeflash prints the title, parses
 * the options and goes on to PortRun only when a port was given. PortRun clears the semaphores,
 * discovers the nodes, surveys them for candidates, and then either lists these or updates them
 * and returns them to their applications. Two kinds of failure are kept apart: an error travels up
 * through the Expected results to run(), which reports it and ends with kStopStatus, while a node
 * that could not be updated or returned is counted, and the count becomes the exit status.
 */
#include "Nodeflash.h"

#include <variant>

#include "BusmateTool.h"
#include "NodeUpdater.h"
#include "Options.h"
#include "Survey.h"

namespace nodeflash {
namespace {

constexpr const char* kTitle = "Vivax manikins CAN module updater\n";
constexpr int kLargestStatus = 255;

// Counts events rather than nodes: a node that was updated but did not confirm its return adds one
// to each.
struct Counts {
    long successes = 0;
    long failures = 0;
};

struct SurveyOutcome {
    std::vector<DeviceToUpdate> candidates;
    std::vector<DeviceToUpdate> notNewer;  // files the version rule left out
};

// Keeps references to the options and the surroundings, so both must outlive it.
class PortRun {
public:
    PortRun(const Options& options, Surroundings& surroundings)
        : options_(options),
          surroundings_(surroundings),
          tool_(surroundings.tool, surroundings.semaphores, options.port),
          updater_(tool_, surroundings.console, surroundings.firmware) {}

    int run() {
        auto status = detectAndWork();
        if (!status) {
            return stop(status.error());
        }
        return *status;
    }

private:
    // Discovery, the candidate list, then information lines or updates.
    Expected<int> detectAndWork() {
        // Comes before the first tool run, so a failure to clear ends the work before any node has
        // been spoken to.
        if (auto cleared = surroundings_.semaphores.clear(); !cleared) {
            return cleared.error();
        }
        out("Detecting modules to upgrade...\n");
        auto surveyed = findCandidates();
        if (!surveyed) {
            return surveyed.error();
        }
        // Listing ends here with status 0, before any step that would put a node into its boot
        // loader.
        if (options_.info) {
            for (const DeviceToUpdate& candidate : surveyed->candidates) {
                infoDevice(candidate, surroundings_.console);
            }
            return 0;
        }
        // Standard output carries only the fixed lines. A file of another version that the
        // version rule passed over is named on standard error; an equal one is simply current.
        for (const DeviceToUpdate& skipped : surveyed->notNewer) {
            if (skipped.versionStringFile != skipped.versionString) {
                surroundings_.console.err(notUpdatingLine(skipped, notNewerReason(skipped)));
            }
        }
        return update(surveyed->candidates);
    }

    // Nodes in their boot loader first, always forced; then those running their application.
    Expected<SurveyOutcome> findCandidates() {
        auto inBoot = tool_.discoverBootloaders();
        if (!inBoot) {
            return inBoot.error();
        }
        out("Modules in boot mode: " + std::to_string(inBoot->nodes.size()) + "\n");
        auto inApplication = tool_.discoverApplications();
        if (!inApplication) {
            return inApplication.error();
        }
        out("Modules in app mode: " + std::to_string(inApplication->nodes.size()) + "\n");

        Survey survey(tool_, surroundings_.firmware);
        auto candidates = survey.findDevicesToUpdate(inBoot->nodes, true);
        if (!candidates) {
            return candidates.error();
        }
        // -i surveys the application nodes with the same flag as -f, although nothing is written
        // afterwards.
        auto applicationCandidates = survey.findDevicesToUpdate(inApplication->nodes, options_.info || options_.force);
        if (!applicationCandidates) {
            return applicationCandidates.error();
        }
        // Appending keeps the nodes found in their boot loader at the front, and update() works
        // through the list in this order.
        candidates->insert(candidates->end(), applicationCandidates->begin(), applicationCandidates->end());
        // One Survey object serves both searches, so its list of passed-over files is read only
        // after the second.
        return SurveyOutcome{std::move(*candidates), survey.notNewer()};
    }

    Expected<int> update(const std::vector<DeviceToUpdate>& candidates) {
        Counts counts;
        // A false result is only counted and the next node still gets its turn; an error ends the
        // whole run.
        for (const DeviceToUpdate& candidate : candidates) {
            auto updated = updater_.updateDevice(candidate);
            if (!updated) {
                return updated.error();
            }
            ++(*updated ? counts.successes : counts.failures);
        }
        // A second pass, begun once every candidate has had its update attempt. It includes those
        // whose update failed, since they may have entered their boot loader before the failure.
        // One candidate that is updated but does not confirm its return gives "Modules updated: 1"
        // and exit status 1.
        for (const DeviceToUpdate& candidate : candidates) {
            auto returned = updater_.enterApp(candidate);
            if (!returned) {
                return returned.error();
            }
            if (!*returned) {
                ++counts.failures;
                surroundings_.console.err(notReturnedLine(candidate));
            }
        }
        out("Modules updated: " + std::to_string(counts.successes) + "\n");
        return exitStatusForFailures(counts.failures);
    }

    int stop(const Error& error) {
        surroundings_.console.err("Error: " + error.message + "\n");
        // Leave nothing behind that could block the next run; the stop is reported already.
        (void)surroundings_.semaphores.clear();
        return kStopStatus;
    }

    void out(const std::string& text) { surroundings_.console.out(text); }

    const Options& options_;
    Surroundings& surroundings_;
    // Declared before updater_, which holds a reference to it: members are built in this order and
    // destroyed in reverse, so the tool outlives its user.
    BusmateTool tool_;
    NodeUpdater updater_;
};

}  // namespace

int exitStatusForFailures(long failures) {
    // A process status keeps only eight bits on Linux, so 256 failures would read as 0; with the
    // limit, 256 and 300 both give 255.
    return failures > kLargestStatus ? kLargestStatus : static_cast<int>(failures);
}

int runNodeflash(const std::vector<std::string_view>& arguments, Surroundings& surroundings) {
    Console& console = surroundings.console;
    console.out(kTitle);
    const ParseOutcome outcome = parseOptions(arguments);
    // A malformed command line puts the usage text on standard error, while a request for help
    // puts it on standard output and counts as success.
    if (const auto* error = std::get_if<Error>(&outcome)) {
        console.err("Error: " + error->message + "\n" + usageText());
        return kStopStatus;
    }
    if (std::holds_alternative<HelpRequest>(outcome)) {
        console.out(usageText());
        return 0;
    }
    // Error and HelpRequest have been dealt with above, so the variant must hold Options here and
    // std::get cannot throw.
    const auto& options = std::get<Options>(outcome);
    console.out(buildLine(surroundings.build));
    // The build line is printed for every well-formed command line; -v, or a port left at "0",
    // then ends the run before any tool is started.
    if (options.version || !options.hasPort()) {
        return 0;
    }
    return PortRun(options, surroundings).run();
}

}  // namespace nodeflash
