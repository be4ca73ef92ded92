// A stand-in for the updaters in tests. Beside the program (argv[0]) it
// - writes its current folder and then each argument, one per line, to <program>.args;
// - appends one line to <program>.runs, so that a test can count its starts;
// - waits the milliseconds written in <program>.sleep, when that file exists;
// - ends with the exit code written in <program>.exit (0 without it), or, when that file holds
//   "signal N", is ended by signal N.
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string readWord(const std::string& path) {
    std::ifstream file(path);
    std::string word;
    file >> word;
    return word;
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = argv[0];
    {
        std::ofstream record(program + ".args", std::ios::trunc);
        char folder[4096] = {};
        if (::getcwd(folder, sizeof(folder)) == nullptr)
            folder[0] = '\0';
        record << folder << '\n';
        for (int i = 1; i < argc; ++i)
            record << argv[i] << '\n';
    }
    std::ofstream(program + ".runs", std::ios::app) << "run\n";

    const std::string pause = readWord(program + ".sleep");
    if (!pause.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(pause)));

    std::ifstream outcome(program + ".exit");
    std::string word;
    outcome >> word;
    if (word == "signal") {
        int signal = SIGKILL;
        outcome >> signal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return word.empty() ? 0 : std::stoi(word);
}
