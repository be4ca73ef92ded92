#pragma once
// Texts every program's command line shares: the name the program was started by, and the one
// line that answers an unknown option. Standard C++: the console builds share it.

#include <span>
#include <string>
#include <string_view>

namespace Quillon {

// Where an installed copy keeps its documents (README, docs/, the walkthrough's picture).
inline constexpr const char* kDocumentFolder = "/usr/share/doc/quillon/";

// The name the program was started by: the last part of argv0 (ser52816-update when started
// through the installed link), without a ".exe"; fallback when argv0 is null or names nothing.
std::string Started_Name(const char* argv0, std::string_view fallback);

// The help's last lines: where `page` (a file of docs/, "reading-a-unit.md"; empty: all of
// docs/) and the README are, in an installed copy and in a build of the source.
std::string Documents_Help(std::string_view page);

// A help text for `program`: each "{program}" becomes the name, each "{indent}" as many blanks,
// so that a usage line continued below the name stays aligned.
std::string With_Program_Name(std::string_view text, std::string_view program);

// The option of `options` nearest to `given` ("--firmwre": "--firmware"), compared without the
// part from "=" on; empty when none is near enough to be meant (more than a third of the letters
// would have to change).
std::string Nearest_Option(std::string_view given, std::span<const std::string_view> options);

// The line an unknown option gets instead of the whole help, without its newline:
// "unknown option --firmwre (did you mean --firmware?); PROGRAM --help lists the options".
std::string Unknown_Option_Text(std::string_view program, std::string_view given,
                                std::span<const std::string_view> options);

} // namespace Quillon
