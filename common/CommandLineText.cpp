#include "CommandLineText.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Quillon {

namespace {

std::string_view withoutValue(std::string_view option) {
    return option.substr(0, option.find('='));
}

// Letters to insert, delete or replace to make `a` into `b`, neighbours swapped counting once.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string Started_Name(const char* argv0, std::string_view fallback) {
    std::string_view name = argv0 ? std::string_view(argv0) : std::string_view();
    if (const std::size_t cut = name.find_last_of("/\\"); cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    if (name.size() > 4) {
        std::string suffix(name.substr(name.size() - 4));
        for (char& c : suffix)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (suffix == ".exe")
            name.remove_suffix(4);
    }
    return std::string(name.empty() ? fallback : name);
}

std::string Documents_Help(std::string_view page) {
    const std::string name(page);
#ifdef _WIN32
    return "\nSee docs/" + name + " and README.md of the source.\n";
#else
    return "\nSee " + std::string(kDocumentFolder) + "docs/" + name +
           " and the README there\n(in a build of the source: docs/" + name + " and README.md).\n";
#endif
}

std::string With_Program_Name(std::string_view text, std::string_view program) {
    static constexpr std::string_view kName = "{program}", kIndent = "{indent}";
    std::string result;
    while (!text.empty()) {
        const std::size_t at = text.find('{');
        result += text.substr(0, at);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at);
        if (text.starts_with(kName)) {
            result += program;
            text.remove_prefix(kName.size());
        } else if (text.starts_with(kIndent)) {
            result.append(program.size(), ' ');
            text.remove_prefix(kIndent.size());
        } else {
            result += '{';
            text.remove_prefix(1);
        }
    }
    return result;
}

std::string Nearest_Option(std::string_view given, std::span<const std::string_view> options) {
    const std::string_view typed = withoutValue(given);
    // No option is that long: whatever this is, it is no typo of one.
    if (typed.size() > 64)
        return {};
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const std::string_view option : options) {
        const std::size_t distance = editDistance(typed, option);
        if (best.empty() || distance < bestDistance) {
            best = option;
            bestDistance = distance;
        }
    }
    // The dashes are not letters anyone mistypes.
    const std::size_t letters = best.size() - std::min(best.size(), std::size_t(2));
    if (best.empty() || bestDistance == 0 || bestDistance * 3 > letters)
        return {};
    return std::string(best);
}

std::string Unknown_Option_Text(std::string_view program, std::string_view given,
                                std::span<const std::string_view> options) {
    std::string text = "unknown option " + std::string(withoutValue(given));
    if (const std::string nearest = Nearest_Option(given, options); !nearest.empty())
        text += " (did you mean " + nearest + "?)";
    return text + "; " + std::string(program) + " --help lists the options";
}

} // namespace Quillon
