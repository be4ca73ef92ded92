// The console view every run without a window prints through: a label's line only when its text
// changes, a transfer's progress about every ten percent when stderr is no terminal, and the
// transfer's last line once.
#include "BatchRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace SerUpdate;

namespace {

// What the view wrote to its stream.
std::string written(std::FILE* stream) {
    std::string text(std::size_t(std::ftell(stream)), '\0');
    std::rewind(stream);
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    return text;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ConsoleView, PrintsALabelOnlyWhenItsTextChanges) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    TConsoleView view(stream, false);
    view.Show_Labels({{"firmware", "Waiting..."}, {"config", "Waiting..."}});
    view.Show_Labels({{"firmware", "Waiting..."}, {"config", "Waiting..."}});
    view.Show_Labels({{"firmware", "Write in Progress..."}, {"config", "Waiting..."}});
    EXPECT_EQ(written(stream),
              "firmware: Waiting...\nconfig: Waiting...\nfirmware: Write in Progress...\n");
    std::fclose(stream);
}

TEST(ConsoleView, PrintsATransferAboutEveryTenPercentAndItsLastLineOnce) {
    const struct {
        const char* name;
        std::uint64_t endsAt; // bytes done when the transfer ends
        const char* lastLine;
        std::size_t lines;
    } cases[] = {
        {"whole", 1000, "1000/1000 bytes 100%", 11},
        {"cutShort", 530, " 530/1000 bytes  53%", 7},
    };
    for (const auto& c : cases) {
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        TConsoleView view(stream, false);
        TRunState state;
        state.Total = 1000;
        view.Attach([&state] { return state; });
        view.Set_Progress_Timer(true);
        for (state.Done = 0; state.Done < c.endsAt; state.Done += 50)
            view.Process_Messages();
        state.Done = c.endsAt;
        view.Process_Messages();
        view.Set_Progress_Timer(false);
        const std::string text = written(stream);
        EXPECT_EQ(count(text, "\n"), c.lines) << c.name << "\n" << text;
        EXPECT_EQ(count(text, c.lastLine), 1u) << c.name << "\n" << text;
        std::fclose(stream);
    }
}
