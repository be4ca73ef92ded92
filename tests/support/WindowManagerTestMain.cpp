// A test main that runs GoogleTest inside a QApplication on a real X desktop: a private Xvfb
// server with the openbox window manager, so that minimising, restoring and activating go
// through a window manager as on a user's desktop. Without Xvfb, openbox or xdotool it prints
// why and ends with 0 and the skip text the test's registration looks for; with CI=true that is
// a failure.

#include <QApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSkipText = "window manager tests skipped: ";

// Reports why the tests cannot run; the exit code: a skip, or a failure in CI.
int Skip(const std::string& why) {
    std::printf("%s%s\n", kSkipText, why.c_str());
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true" ? 1 : 0;
}

bool On_Path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + '/' + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Runs a program to its end; true when it exited with 0.
bool Run_Quietly(std::vector<std::string> args) {
    args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"});
    const pid_t pid = Spawn(args);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The X server and its window manager, for the lifetime of the object.
class Desktop {
public:
    ~Desktop() {
        Stop(windowManager_);
        Stop(server_);
    }

    // Starts both and waits until the window manager manages the screen; false with why.
    bool Start(std::string& why) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            why = "no pipe";
            return false;
        }
        // Xvfb picks a free display and writes its number to the pipe.
        server_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                         "1280x1024x24", "-nolisten", "tcp"});
        ::close(pipeFds[1]);
        std::string display;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(pipeFds[0]);
        if (server_ <= 0 || display.empty()) {
            why = "Xvfb did not start";
            return false;
        }
        ::setenv("DISPLAY", (':' + display).c_str(), 1);
        windowManager_ = Spawn({"openbox", "--sm-disable"});
        for (int tries = 0; tries < 100; ++tries) {
            if (Run_Quietly({"xdotool", "get_num_desktops"}))
                return true;
            ::usleep(50000);
        }
        why = "openbox did not take the screen";
        return false;
    }

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
        if (!On_Path(program))
            return Skip(std::string(program) + " is not installed");
    }
    Desktop desktop;
    std::string why;
    if (!desktop.Start(why))
        return Skip(why);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
