/*
 * Pairs firmware files with nodes: for each node it asks the tool for the versions and ids of two
 * parts, then picks the files whose version sorts after the installed one. The library part is
 * surveyed before the application part, because a taken library file makes the node's application
 * files go along whatever their version. Files passed over for their version collect in notNewer_.
 * The first error ends the survey and drops the candidates gathered so far.
 */
#include "Survey.h"

#include "VersionOrder.h"

namespace nodeflash {
namespace {

constexpr int kCanLibrary = 3;
constexpr int kApplication = 2;
constexpr int kApplicationIdParameter = 4;
constexpr int kLibraryIdParameter = 8;
constexpr const char* kLibrarySuffix = "_canlib";

// A library image must never be written into an application slot, so the library files
// of the same id ("<id>_canlib_...") do not count as application files.
bool isFileOfPart(const std::string& fileName, const std::string& key, int loadModule) {
    return belongsToPart(fileName, key) &&
           !(loadModule == kApplication && belongsToPart(fileName, key + kLibrarySuffix));
}

}  // namespace

Expected<std::vector<DeviceToUpdate>> Survey::findDevicesToUpdate(const std::vector<std::string>& nodes, bool forced) {
    auto fileNames = firmware_.list();
    if (!fileNames) {
        return fileNames.error();
    }
    std::vector<DeviceToUpdate> candidates;
    for (const std::string& node : nodes) {
        // Starts anew for each node, so a library taken for one node does not pull in the
        // application of the next.
        bool libraryTaken = false;
        for (const int loadModule : {kCanLibrary, kApplication}) {
            auto surveyed = surveyPart(node, loadModule, forced, libraryTaken, *fileNames, candidates);
            if (!surveyed) {
                return surveyed.error();
            }
        }
    }
    return candidates;
}

Expected<void> Survey::surveyPart(const std::string& node, int loadModule, bool forced, bool& libraryTaken,
                                  const std::vector<std::string>& fileNames, std::vector<DeviceToUpdate>& candidates) {
    const std::string module = std::to_string(loadModule);
    auto version = tool_.getVersion(node, module);
    if (!version) {
        return version.error();
    }
    auto key = partKey(node, loadModule);
    if (!key) {
        return key.error();
    }
    DeviceToUpdate part;
    // The node id the tool reports wins over the one asked for. An empty versionString makes a
    // file with any non-empty version count as newer.
    part.nodeID = version->hasElement && !version->node.empty() ? version->node : node;
    part.versionString = version->hasElement ? version->versionString : "";
    part.appID = *key;
    part.LoadModule = module;
    for (const std::string& fileName : fileNames) {
        if (!isFileOfPart(fileName, part.appID, loadModule)) {
            continue;
        }
        auto fileVersion = firmware_.fileVersion(fileName);
        if (!fileVersion) {
            return fileVersion.error();
        }
        DeviceToUpdate candidate = part;
        candidate.versionStringFile = *fileVersion;
        candidate.fileName = fileName;
        // With 1.4.0 installed, a 1.4.0 file is left out unless forced or libraryTaken is set. The
        // flag set below also lets later library files of the same node through, not just its
        // application files.
        if (!isNewerVersion(*fileVersion, part.versionString) && !forced && !libraryTaken) {
            notNewer_.push_back(std::move(candidate));
            continue;
        }
        candidates.push_back(std::move(candidate));
        if (loadModule == kCanLibrary) {
            libraryTaken = true;
        }
    }
    return {};
}

// The application id for the application; the library id and "_canlib" for the library.
Expected<std::string> Survey::partKey(const std::string& node, int loadModule) {
    // The application id is read for both parts, so a node that gives none fails here before its
    // library id is asked for.
    auto applicationId = configValue(node, kApplicationIdParameter);
    if (!applicationId || loadModule != kCanLibrary) {
        return applicationId;
    }
    auto libraryId = configValue(node, kLibraryIdParameter);
    if (!libraryId) {
        return libraryId;
    }
    return *libraryId + kLibrarySuffix;
}

Expected<std::string> Survey::configValue(const std::string& node, int parameter) {
    auto answer = tool_.readConfigParameter(node, parameter);
    if (!answer) {
        return answer.error();
    }
    if (!answer->value) {
        return Error{"node " + node + " gave no value for configuration parameter " + std::to_string(parameter)};
    }
    return *answer->value;
}

}  // namespace nodeflash
