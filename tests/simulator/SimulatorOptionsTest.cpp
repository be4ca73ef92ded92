/*
 * Hands argument lists to parseSimulatorOptions and looks at the options that come back, without
 * starting a simulator. The first test reads accepted lines and the values, defaults and units
 * they lead to; the second goes through lines that must be refused. A refusal is expected in the
 * returned value, as the UsageError action with a text in its error field, so no exception has to
 * be caught.
 */
#include "SimulatorOptions.h"

#include <gtest/gtest.h>

using namespace BootSim;

namespace {

// The list holds the arguments alone, without a program name in front, so the first entry is
// already parsed as an option.
SimulatorOptions parse(std::initializer_list<const char*> args) {
    return parseSimulatorOptions(std::vector<std::string>(args.begin(), args.end()));
}

} // namespace

TEST(SimulatorOptions, ReadsTheLinkTheDeviceAndTheMemory) {
    const SimulatorOptions serial = parse({});
    EXPECT_EQ(serial.action, SimulatorAction::Serve);
    EXPECT_EQ(serial.link, SimulatorLink::Serial);
    EXPECT_EQ(serial.Generation(), Hardware::Old);

    // No --hardware is given here: choosing UDP alone makes the device the new hardware. Port 0
    // has to be kept as a valid number, and the loss changes from a percentage to a fraction, 25
    // becoming 0.25.
    const SimulatorOptions udp = parse({"--udp", "--address", "127.0.0.9", "--port", "0",
                                        "--application-port", "10001", "--loss", "25"});
    EXPECT_EQ(udp.link, SimulatorLink::Udp);
    EXPECT_EQ(udp.Generation(), Hardware::New);
    EXPECT_EQ(udp.address, "127.0.0.9");
    EXPECT_EQ(udp.port, 0);
    EXPECT_EQ(udp.applicationPort, 10001);
    EXPECT_DOUBLE_EQ(udp.loss, 0.25);

    // A fault reads as kind, skip and times: "vanish:3:2" gives Skip 3 and Times 2, while a bare
    // "silence" leaves Skip at 0. A repeated --fault adds to the list in the order given.
    const SimulatorOptions tcp =
        parse({"--tcp", "--hardware", "new", "--protection", "0x52816A5A", "--fault", "silence",
               "--fault", "vanish:3:2", "--memory", "m.bin"});
    EXPECT_EQ(tcp.Generation(), Hardware::New);
    EXPECT_EQ(tcp.protectionWord, 0x52816A5Au);
    // Stops the test on a wrong size, since the lines below index both entries.
    ASSERT_EQ(tcp.faults.size(), 2u);
    EXPECT_EQ(tcp.faults[0].Kind, Fault::Silence);
    EXPECT_EQ(tcp.faults[0].Skip, 0);
    EXPECT_EQ(tcp.faults[1].Kind, Fault::Vanish);
    EXPECT_EQ(tcp.faults[1].Skip, 3);
    EXPECT_EQ(tcp.faults[1].Times, 2);
    EXPECT_EQ(tcp.memoryFile, "m.bin");

    // With a count and no address, the devices start at an address of the parser's own choosing;
    // the --tcp line below shows that a given address replaces it.
    const SimulatorOptions fleet = parse({"--udp", "--count", "3", "--application-mode",
                                          "--boot-delay", "50", "--in-application"});
    EXPECT_EQ(fleet.count, 3);
    EXPECT_EQ(fleet.address, "127.0.0.10");
    EXPECT_TRUE(fleet.applicationMode);
    EXPECT_TRUE(fleet.startInApplication);
    EXPECT_EQ(fleet.bootDelay, 50);
    // The service time is kept in thousandths of the unit typed, so 2.5 becomes 2500.
    EXPECT_EQ(parse({"--udp", "--service-time", "2.5"}).serviceTime, 2500);
    EXPECT_EQ(parse({"--tcp", "--count", "2", "--address", "127.0.0.40"}).address, "127.0.0.40");
    EXPECT_EQ(deviceAddress("127.0.0.10", 2), "127.0.0.12");
    // The device number is added to the address as a whole, with a carry: a last part of 255 plus
    // 1 becomes 0 and the part before it goes from 0 to 1.
    EXPECT_EQ(deviceAddress("127.0.0.255", 1), "127.0.1.0");

    EXPECT_EQ(parse({"--pace", "115200"}).pace, 115200);
    EXPECT_EQ(parse({"--memory", "m.bin", "--dump"}).action, SimulatorAction::Dump);
    // Help wins even though an unknown option follows it.
    EXPECT_EQ(parse({"--help", "--bogus"}).action, SimulatorAction::Help);
    EXPECT_EQ(parse({"-V"}).action, SimulatorAction::Version);
}

TEST(SimulatorOptions, RefusesWhatCannotBeServed) {
    // Several entries sit just past a limit: port 65536, loss 101, count 201, service time 1001.
    // Three devices from a last part of 254 would carry the third one out of the 127 network, and
    // 1.2345 has more decimals than thousandths can hold.
    const std::vector<std::vector<const char*>> refused = {
        {"--bogus"},
        {"serial"},
        {"--port"},
        {"--tcp", "--address", "192.168.0.88"},
        {"--udp", "--address", "0.0.0.0"},
        {"--tcp", "--address", "localhost"},
        {"--tcp", "--address", "::1"},
        {"--tcp", "--port", "65536"},
        {"--tcp", "--port", "-1"},
        {"--tcp", "--port", "20x"},
        {"--hardware", "middle"},
        {"--hardware", "new"}, // the serial simulator has the old memory only
        {"--pace", "-5"},
        {"--tcp", "--pace", "9600"},
        {"--protection", "xyz"},
        {"--protection", "123456789"},
        {"--fault", "thunder"},
        {"--fault", "silence:"},
        {"--fault", "silence:1:0"},
        {"--fault", "silence:-1"},
        {"--udp", "--loss", "101"},
        {"--tcp", "--loss", "10"},
        {"--memory", ""},
        {"--dump"},
        {"--count", "2"},                  // the serial simulator is one device
        {"--udp", "--count", "0"},
        {"--udp", "--count", "201"},
        {"--udp", "--count", "3", "--address", "127.255.255.254"},
        {"--count", "2", "--memory", "d", "--dump"},
        {"--tcp", "--application-mode"},    // the old hardware has no application mode
        {"--udp", "--in-application"},
        {"--udp", "--boot-delay", "-1"},
        {"--service-time", "5"},           // the serial line has --pace
        {"--udp", "--service-time", "1001"},
        {"--udp", "--service-time", "-1"},
        {"--udp", "--service-time", "1.2345"},
    };
    for (const auto& args : refused) {
        const SimulatorOptions o = parseSimulatorOptions({args.begin(), args.end()});
        // The arguments are joined again so that a failure shows which line was wrongly accepted.
        std::string line;
        for (const char* a : args)
            line += std::string(a) + ' ';
        EXPECT_EQ(o.action, SimulatorAction::UsageError) << line;
        EXPECT_FALSE(o.error.empty()) << line;
    }
}
