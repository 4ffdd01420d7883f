// A test client in a process of its own: maps one managed window that names this process
// (_NET_WM_PID), prints the window's id and keeps it until its standard input closes.
// Arguments: CLASS TITLE X Y WIDTH HEIGHT.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/x11/x_managed_window.h"

int main(int argc, char** argv) {
    const bool ignoreDelete = argc == 8 && std::string(argv[7]) == "ignore-delete";
    if (argc != 7 && !ignoreDelete) {
        std::fprintf(stderr, "usage: %s CLASS TITLE X Y WIDTH HEIGHT [ignore-delete]\n", argv[0]);
        return 2;
    }
    tavlin::ManagedWindowSpec spec;
    spec.pid = ::getpid();
    spec.className = argv[1];
    spec.title = argv[2];
    spec.area = {std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])};
    spec.honourDelete = !ignoreDelete;
    tavlin::XManagedWindow window(spec);
    if (window.error()) {
        std::fprintf(stderr, "%s\n", window.error()->c_str());
        return 1;
    }
    std::printf("%u\n", window.window());
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
