// A stand-in for the updaters in tests: writes its current folder and then each argument, one per
// line, to the file named like the program with ".args" appended, and ends with exit code 0.
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string path = argv[0];
    path += ".args";
    std::ofstream record(path, std::ios::trunc);
    char folder[4096] = {};
    if (::getcwd(folder, sizeof(folder)) == nullptr)
        folder[0] = '\0';
    record << folder << '\n';
    for (int i = 1; i < argc; ++i)
        record << argv[i] << '\n';
    return 0;
}
