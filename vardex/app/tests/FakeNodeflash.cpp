// Stands in for the CAN-module updater in launcher tests. Its behaviour comes from the
// port argument: "exit:N", "signal", "hang", "cwd"; it always prints its arguments first.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string port = argc > 2 ? argv[2] : "";
    std::printf("args:");
    for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
    std::fprintf(stderr, "to stderr\n");
    if (port.rfind("exit:", 0) == 0) return std::atoi(port.c_str() + 5);
    if (port == "signal") std::raise(SIGKILL);
    if (port == "hang") {
        for (;;) ::pause();
    }
    if (port == "cwd") {
        char folder[4096];
        if (::getcwd(folder, sizeof(folder)) != nullptr) std::printf("cwd %s\n", folder);
    }
    return 0;
}
