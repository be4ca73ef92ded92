#pragma once
// Whether a program can show a window. Without a display Qt ends the program with an abort, so
// both programs ask first and end with bad usage and a message instead. Standard C++ only.

#include <cstdlib>

namespace Quillon {

// True when Qt has somewhere to show a window: a platform named in QT_QPA_PLATFORM, or an X11 or
// Wayland display.
inline bool displayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace Quillon
