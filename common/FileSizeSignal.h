#pragma once
// A file-size limit (ulimit -f) ends a process that writes past it with SIGXFSZ, silently and in
// the middle of a save. Both programs ignore the signal, so that such a write fails with EFBIG
// and is reported like a full disk. Standard C++ only.

#include <csignal>

namespace Quillon {

// Makes a write past the file-size limit fail with EFBIG instead of ending the program.
inline void Report_File_Size_Limit_As_Error() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace Quillon
