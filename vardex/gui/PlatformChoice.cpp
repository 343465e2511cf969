/*
 * Works out which Qt platform plugins can start on this machine, so that a display that does not
 * answer is left out before Qt tries it. The list wanted is split into entries, each entry is
 * reduced to its plugin name, and the X11 and Wayland ones are kept only if their probe succeeds.
 * The probes are passed in as functions, and systemDisplayProbes() supplies the real ones, which
 * make a trial connection and close it again.
 */
#include "vardex/gui/PlatformChoice.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace vardex::gui {
namespace {

// Drops empty entries, so "wayland;;xcb;" gives "wayland" and "xcb".
std::vector<std::string> entries(const std::string& list) {
    std::vector<std::string> result;
    std::stringstream stream(list);
    std::string entry;
    while (std::getline(stream, entry, ';')) {
        if (!entry.empty()) result.push_back(entry);
    }
    return result;
}

// "xcb:arguments" names the plugin "xcb".
std::string pluginName(const std::string& entry) { return entry.substr(0, entry.find(':')); }

// Matches by prefix, so that variants such as "wayland-egl" are probed too.
bool isWayland(const std::string& name) { return name.rfind("wayland", 0) == 0; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// libxcb is what Qt's X11 plugin connects with: the same connection, authorisation
// included, answers whether that plugin can start. Loaded at run time, so that a machine
// without it needs nothing extra to run headless.
bool x11DisplayAnswers() {
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    // All three functions are looked up before any is called: a connection that could not be
    // checked or closed must not be opened.
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool answers = false;
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        // A null display name makes libxcb use $DISPLAY. A failed attempt can still return an
        // object, so the error check decides the answer and the object is released either way.
        void* connection = connect(nullptr, nullptr);
        answers = connection != nullptr && hasError(connection) == 0;
        if (connection != nullptr) disconnect(connection);
    }
    ::dlclose(library);
    return answers;
}

// The compositor's socket: $WAYLAND_DISPLAY (default "wayland-0"), relative to
// $XDG_RUNTIME_DIR unless it is a path of its own.
bool waylandDisplayAnswers() {
    // This variable hands over a socket that is already connected, so there is no path to try.
    if (!environment("WAYLAND_SOCKET").empty()) return true;
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    // The path and its terminating zero must both fit in sun_path; a path of exactly that size is
    // already too long.
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

}  // namespace

// An explicit request replaces the default list. Without one, with waylandDisplay true and only
// X11 answering, "wayland;xcb" shrinks to "xcb;" and the result is "xcb;offscreen". A missing
// probe counts as unreachable, while plugins of other names are kept without a probe.
std::string usablePlatforms(const std::string& requested, bool waylandDisplay, const DisplayProbes& probes) {
    const std::string wanted = !requested.empty() ? requested : waylandDisplay ? "wayland;xcb" : "xcb";
    std::string usable;
    for (const std::string& entry : entries(wanted)) {
        const std::string name = pluginName(entry);
        if (name == "offscreen" || name == "minimal") continue;  // nobody would see the windows
        if (name == "xcb" && !(probes.x11Reachable && probes.x11Reachable())) continue;
        if (isWayland(name) && !(probes.waylandReachable && probes.waylandReachable())) continue;
        usable += entry + ";";
    }
    // An empty result tells the caller that no visible platform is left; "offscreen" is added just
    // as a last resort behind a usable one.
    return usable.empty() ? usable : usable + "offscreen";
}

DisplayProbes systemDisplayProbes() { return {x11DisplayAnswers, waylandDisplayAnswers}; }

}  // namespace vardex::gui
