// The run of an Ethernet job against a device in memory: the order of the steps each operation
// takes, the protection rule, and each exit code from its cause, with nothing written where
// nothing may be.
#include "EthernetReport.h"
#include "../ResultLine.h"

#include "Crc32.h"
#include "ExitCodes.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

// The device: memory, a protection word, a record of every exchange and the faults to show.
struct DeviceModel {
    std::vector<std::uint8_t> Memory = std::vector<std::uint8_t>(0x80000, 0xFF);
    std::uint32_t ProtectionWord = 0;
    bool Silent = false;
    bool RefuseWrites = false;
    bool WritesNotStarted = false; // the worker does not take a write
    bool ShortReads = false;       // a read gives one byte fewer than asked for
    int LinkFaults = 0;            // protection reads before the link opens
    TLinkFault Fault = TLinkFault::NotFound;
    bool CorruptReads = false;
    int SilentAfterBoot = 0; // protection reads unanswered after command 09
    std::vector<std::string> Calls;
};

class FakeDevice : public TJobDevice {
public:
    explicit FakeDevice(DeviceModel& model) : m_(model) {}

    TStepResult GoToBoot(std::uint16_t port) override {
        log("boot " + std::to_string(port));
        bootReads_ = m_.SilentAfterBoot;
        return TStepResult::Ok;
    }
    TStepResult GoToApp() override { return log("app"), TStepResult::Ok; }
    TStepResult ReadProtection(std::uint8_t, std::uint32_t address, std::uint32_t& word) override {
        log("protection " + hex(address));
        if (m_.LinkFaults > 0)
            return --m_.LinkFaults, TStepResult::LinkFault;
        if (m_.Silent || bootReads_-- > 0)
            return TStepResult::NoAnswer;
        word = m_.ProtectionWord;
        return answered();
    }
    TStepResult Erase(std::uint8_t, std::uint32_t start, std::uint32_t blocks) override {
        log("erase " + hex(start) + " " + std::to_string(blocks));
        return m_.Silent ? TStepResult::NoAnswer : answered();
    }
    TStepResult Write(const TImage& image, const TProgressReport& progress) override {
        log("write " + hex(image.Start) + " " + std::to_string(image.Bytes.size()));
        if (m_.Silent)
            return TStepResult::NoAnswer;
        if (m_.RefuseWrites)
            return answered(), TStepResult::Refused;
        if (m_.WritesNotStarted)
            return TStepResult::NotStarted;
        std::copy(image.Bytes.begin(), image.Bytes.end(), m_.Memory.begin() + image.Start);
        const std::size_t padded = (image.Bytes.size() + 127) / 128 * 128;
        std::fill(m_.Memory.begin() + image.Start + image.Bytes.size(),
                  m_.Memory.begin() + image.Start + padded, 0);
        progress(image.Bytes.size());
        return answered();
    }
    TStepResult Read(const TImage& image, std::uint32_t size, std::vector<std::uint8_t>& bytes,
                     const TProgressReport& progress) override {
        log("read " + hex(image.Start) + " " + std::to_string(size));
        bytes.assign(m_.Memory.begin() + image.Start, m_.Memory.begin() + image.Start + size);
        if (m_.ShortReads)
            bytes.pop_back();
        if (m_.CorruptReads)
            bytes[size / 2] ^= 0x01;
        progress(size);
        return answered();
    }
    TStepResult WriteCheckWord(std::uint8_t, std::uint32_t address, std::uint8_t command,
                               std::uint32_t crc, std::uint32_t length) override {
        log("check " + hex(address) + " " + hex(command) + " " + hex(crc) + " " +
            std::to_string(length));
        return answered();
    }
    bool Answered() const override { return answered_; }
    int Retries() const override { return 0; }
    void Reopen() override { log("reopen"); }
    TLinkFault Fault() const override { return m_.Fault; }
    std::string FaultText() const override { return "No such file or directory"; }

private:
    // Upper-case digits without leading zeros, so command 0x0B is recorded as 0xB. The expected
    // lists have to use the same form.
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return text;
    }
    void log(const std::string& call) { m_.Calls.push_back(call); }
    // Returns Ok so that an answered call can end in one statement.
    TStepResult answered() {
        answered_ = true;
        return TStepResult::Ok;
    }
    DeviceModel& m_;
    bool answered_ = false;
    int bootReads_ = 0;
};

class EthernetRunTest : public ::testing::Test {
protected:
    EthernetRunTest() {
        firmware.resize(1000);
        // Since 7 is odd, the values repeat only after 256 bytes, so data written at a slightly
        // wrong offset does not compare equal.
        for (std::size_t i = 0; i < firmware.size(); ++i)
            firmware[i] = std::uint8_t(i * 7 + 3);
        config.assign(300, 0xA5);
        writeFile("fw.sim", firmware);
        writeFile("bank_k.bin", config);
    }

    std::string path(const char* name) const {
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    }
    void writeFile(const char* name, const std::vector<std::uint8_t>& bytes) const {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before a run opens it.
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The job the configurator writes for "Firmware + Configuration" with read back.
    TJob job() const {
        TJob j;
        j.Title = "Test";
        j.DeviceAddress = {127, 0, 0, 4};
        j.ApplicationPort = 10000;
        j.BootPort = 2007;
        j.ProtectionAddress = 0x78000;
        j.Protections = {0x5A3};
        TJobOperation fw;
        fw.Address = j.DeviceAddress;
        fw.Port = 2007;
        fw.FileName = path("fw.sim");
        fw.Area = kNewFirmwareArea;
        fw.StartAddress = 0x8000;
        fw.ReadBack = true;
        fw.WriteCheckWord = true;
        fw.CheckWordAddress = 0x78100;
        TJobOperation cfg = fw;
        cfg.FileName = path("bank_k.bin");
        cfg.Bank = TBankType::Configuration;
        cfg.Area = kNewConfigurationArea;
        cfg.StartAddress = 0x68000;
        cfg.WriteCheckWord = false;
        cfg.CheckWordAddress = 0x50100;
        cfg.GoToAppAfter = true;
        j.Operations = {fw, cfg};
        return j;
    }

    // Runs a job on its thread and waits for it.
    std::unique_ptr<TRunner> run(const TJob& j, bool addressUsable = true) {
        auto factory = [this, addressUsable](const TIpv4Address&, std::uint16_t,
                                             std::string& error) -> std::unique_ptr<TJobDevice> {
            if (!addressUsable) {
                error = "Network is unreachable";
                return nullptr;
            }
            return std::make_unique<FakeDevice>(device);
        };
        TJob timed = j;
        timed.Timing.BootWait = std::chrono::milliseconds(300);
        auto r = std::make_unique<TRunner>(timed, factory);
        r->Start();
        EXPECT_TRUE(r->WaitUntilFinished(std::chrono::seconds(10)));
        return r;
    }

    bool holds(std::uint32_t at, const std::vector<std::uint8_t>& bytes) const {
        return std::equal(bytes.begin(), bytes.end(), device.Memory.begin() + at);
    }

    QTemporaryDir dir;
    std::vector<std::uint8_t> firmware, config;
    DeviceModel device;
};

TEST_F(EthernetRunTest, RunsEachOperationInOrderAndEndsInTheApplication) {
    const auto r = run(job());
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitOk) << r->Outcome().Message;
    char check[64];
    // The checksum and the 1000 refer to the file, not to the 1024 bytes that end up in the
    // memory.
    std::snprintf(check, sizeof check, "check 0x78100 0xB 0x%X 1000", crc32(firmware));
    // The protection is read again for the second operation. The check word follows the read back,
    // and the configuration has none. The jump to the application comes last, because only the
    // second operation asks for it.
    const std::vector<std::string> calls = {
        "protection 0x78000", "write 0x8000 1000", "read 0x8000 1000", check,
        "protection 0x78000", "write 0x68000 300", "read 0x68000 300", "app"};
    EXPECT_EQ(device.Calls, calls);
    EXPECT_TRUE(holds(0x8000, firmware));
    EXPECT_TRUE(holds(0x68000, config));
    EXPECT_TRUE(holds(0x8000 + 1000, std::vector<std::uint8_t>(24, 0))) << "last block padded";
    EXPECT_EQ(r->State().Statuses,
              (std::vector<TOperationStatus>{TOperationStatus::Done, TOperationStatus::Done}));
    EXPECT_EQ(ethernetResultLine(*r),
              "result=ok firmware=ok config=ok verify=ok port=127.0.0.4:2007");
    EXPECT_EQ(r->Progress_Percent(), 100);
}

// A requested read-back still runs after a write the worker did not take (the whole area, since
// nothing was sent) and decides the operation; the write that did not start stays the cause.
TEST_F(EthernetRunTest, ReadBackAfterAWriteThatDidNotStartDecidesTheOperation) {
    const struct {
        const char* name;
        bool readBack;
        bool deviceHoldsTheFile;
        TOperationStatus status;
        int exit;
    } cases[] = {
        {"noReadBack", false, false, TOperationStatus::Error, Quillon::kExitFile},
        {"readBackDiffers", true, false, TOperationStatus::ReadBackDiffers, Quillon::kExitFile},
        {"deviceHoldsTheFile", true, true, TOperationStatus::Done, Quillon::kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device = {};
        device.WritesNotStarted = true;
        if (c.deviceHoldsTheFile)
            std::copy(firmware.begin(), firmware.end(), device.Memory.begin() + 0x8000);
        TJob j = job();
        j.Operations.resize(1);
        j.Operations[0].ReadBack = c.readBack;
        j.Operations[0].WriteCheckWord = false;
        const auto r = run(j);
        EXPECT_EQ(r->State().Statuses.front(), c.status);
        EXPECT_EQ(r->Outcome().ExitCode, c.exit);
        if (c.exit != 0)
            EXPECT_NE(r->Outcome().Message.find("cannot send the firmware file"), std::string::npos)
                << r->Outcome().Message;
        const std::string wholeArea =
            "read 0x8000 " + std::to_string(kNewFirmwareArea.Last - 0x8000 + 1);
        EXPECT_EQ(std::count(device.Calls.begin(), device.Calls.end(), wholeArea),
                  c.readBack ? 1 : 0);
    }
}

// Reading and comparing jobs write nothing: a read gives exactly the bytes asked for or fails, a
// comparison names the first differing address.
TEST_F(EthernetRunTest, ReadsAndComparisonsWriteNothingAndTakeOnlyWholeAreas) {
    std::copy(firmware.begin(), firmware.end(), device.Memory.begin() + 0x8000);
    const auto one = [&](TOperationKind kind, std::uint32_t length) {
        TJob j = job();
        j.Operations.resize(1);
        j.Operations[0].Kind = kind;
        j.Operations[0].Length = length;
        return j;
    };
    auto r = run(one(TOperationKind::Read, 1000));
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitOk) << r->Outcome().Message;
    EXPECT_EQ(r->Records()[0].Bytes, firmware);
    EXPECT_EQ(device.Calls, (std::vector<std::string>{"protection 0x78000", "read 0x8000 1000"}));

    device.ShortReads = true;
    r = run(one(TOperationKind::Read, 1000));
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitTransfer);
    EXPECT_EQ(r->Outcome().Cause, TCause::ShortRead);
    device.ShortReads = false;

    device.Memory[0x8000 + 700] ^= 0xFF;
    r = run(one(TOperationKind::Verify, 0));
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitVerify);
    EXPECT_EQ(r->Outcome().DiffersAt, std::optional<std::uint32_t>(0x8000 + 700));
    EXPECT_EQ(r->Records()[0].DiffersAt, r->Outcome().DiffersAt);
    EXPECT_TRUE(std::none_of(device.Calls.begin(), device.Calls.end(),
                             [](const std::string& c) { return c.starts_with("write"); }));
}

// A port that is not there yet is opened anew while the job's wait lasts; one this user may not
// open ends the run at once.
TEST_F(EthernetRunTest, AMissingPortIsTriedAgainWhileTheWaitLasts) {
    TJob j = job();
    j.Operations.resize(1);
    j.Timing.ReachWait = std::chrono::seconds(5);
    device.LinkFaults = 2;
    auto r = run(j);
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitOk) << r->Outcome().Message;
    EXPECT_EQ(std::count(device.Calls.begin(), device.Calls.end(), "reopen"), 2);

    device = {};
    device.LinkFaults = 1000;
    device.Fault = TLinkFault::Permission;
    r = run(j);
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitPortPermission);
    EXPECT_EQ(std::count(device.Calls.begin(), device.Calls.end(), "protection 0x78000"), 1);
    EXPECT_NE(r->Outcome().Message.find("cannot open"), std::string::npos);
}

TEST_F(EthernetRunTest, GoesToTheBootLoaderAndWaitsForItWhenAsked) {
    TJob j = job();
    j.Operations.resize(1);
    j.Operations[0].GoToBootBefore = true;
    j.Operations[0].GoToAppBefore = true;
    j.Operations[0].Erase = true;
    j.Operations[0].ReadBack = false;
    j.Operations[0].WriteCheckWord = false;
    device.SilentAfterBoot = 2;
    const auto r = run(j);
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitOk) << r->Outcome().Message;
    const std::vector<std::string> calls = {"app",
                                            "boot 10000",
                                            "protection 0x78000",
                                            "protection 0x78000",
                                            "protection 0x78000",
                                            "erase 0x8000 8",
                                            "write 0x8000 1000"};
    EXPECT_EQ(device.Calls, calls) << "the answered read serves the protection check";
    EXPECT_EQ(ethernetResultLine(*r),
              "result=ok firmware=ok config=not-used verify=not-used port=127.0.0.4:2007");

    device = {};
    device.SilentAfterBoot = 1000;
    EXPECT_EQ(run(j)->Outcome().ExitCode, Quillon::kExitNoAnswer) << "the boot loader never came";
}

TEST_F(EthernetRunTest, EachFailureHasItsExitCodeAndStopsTheJob) {
    const auto protectedDevice = [](DeviceModel& d) {
        d.ProtectionWord = 0x1234;
    };
    const struct {
        const char* name;
        std::function<void(DeviceModel&)> fault;
        std::function<void(TJob&)> edit;
        bool addressUsable;
        int code;
        const char* resultLine;
        std::vector<TOperationStatus> statuses;
        bool firmwareWritten;
    } cases[] = {
        {"protected",
         protectedDevice,
         {},
         true,
         7,
         "result=error stage=firmware code=7 reason=device protected",
         {TOperationStatus::Protected, TOperationStatus::Skipped},
         false},
        {"protection value of the job passes",
         [](DeviceModel& d) { d.ProtectionWord = 0x5A3; },
         {},
         true,
         0,
         "result=ok firmware=ok config=ok verify=ok",
         {TOperationStatus::Done, TOperationStatus::Done},
         true},
        {"protection check left out",
         protectedDevice,
         [](TJob& j) {
             j.Operations[0].CheckProtection = j.Operations[1].CheckProtection = false;
         },
         true,
         0,
         "result=ok firmware=ok config=ok verify=ok",
         {TOperationStatus::Done, TOperationStatus::Done},
         true},
        {"silent",
         [](DeviceModel& d) { d.Silent = true; },
         {},
         true,
         6,
         "result=error stage=firmware code=6 reason=no answer from the device",
         {TOperationStatus::NoAnswer, TOperationStatus::Skipped},
         false},
        {"writes refused",
         [](DeviceModel& d) { d.RefuseWrites = true; },
         {},
         true,
         9,
         "result=error stage=firmware code=9 reason=transfer failed",
         {TOperationStatus::Error, TOperationStatus::Skipped},
         false},
        {"read-back differs",
         [](DeviceModel& d) { d.CorruptReads = true; },
         {},
         true,
         10,
         "result=error stage=firmware code=10 differs_at=0x0081F4 reason=verification failed",
         {TOperationStatus::ReadBackDiffers, TOperationStatus::Skipped},
         true},
        {"address unusable",
         {},
         {},
         false,
         3,
         "result=error stage=firmware code=3 reason=address not usable",
         {TOperationStatus::AddressUnusable, TOperationStatus::Skipped},
         false},
        {"configuration file missing",
         {},
         [](TJob& j) { j.Operations[1].FileName += ".missing"; },
         true,
         8,
         "result=error stage=config code=8 reason=file or job file unusable",
         {TOperationStatus::Waiting, TOperationStatus::FileMissing},
         false},
        {"firmware file a folder",
         {},
         [](TJob& j) { j.Operations[0].FileName = "/"; },
         true,
         8,
         "result=error stage=firmware code=8 reason=file or job file unusable",
         {TOperationStatus::FileMissing, TOperationStatus::Waiting},
         false},
        {"firmware file larger than its area from its start",
         {},
         [](TJob& j) { j.Operations[0].StartAddress = 0x67E00; },
         true,
         8,
         "result=error stage=firmware code=8 reason=file or job file unusable",
         {TOperationStatus::FileUnusable, TOperationStatus::Waiting},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device = {};
        if (c.fault)
            c.fault(device);
        TJob j = job();
        if (c.edit)
            c.edit(j);
        const auto r = run(j, c.addressUsable);
        EXPECT_EQ(r->Outcome().ExitCode, c.code) << r->Outcome().Message;
        EXPECT_EQ(ethernetResultLine(*r), UpdaterTest::withPort(c.resultLine, "127.0.0.4:2007"));
        EXPECT_EQ(r->State().Statuses, c.statuses);
        EXPECT_EQ(holds(0x8000, firmware), c.firmwareWritten);
        EXPECT_EQ(c.code != 0, r->Outcome().Message.size() > 0);
        if (c.code == Quillon::kExitFile)
            EXPECT_TRUE(device.Calls.empty()) << "nothing is sent for an unusable file";
        if (c.code != 0)
            EXPECT_FALSE(holds(0x68000, config)) << "nothing after the failed operation";
    }
}

// An operation's Ope_IP_Address may send it elsewhere than the job's device: the result line and
// the log name the address each operation used.
TEST_F(EthernetRunTest, TheResultLineAndLogNameTheAddressEachOperationUsed) {
    TJob j = job();
    j.Operations[0].Address = {127, 0, 0, 44};
    j.Operations[0].Port = 2010;
    const auto r = run(j);
    ASSERT_EQ(r->Outcome().ExitCode, Quillon::kExitOk) << r->Outcome().Message;
    EXPECT_EQ(ethernetResultLine(*r),
              "result=ok firmware=ok config=ok verify=ok port=127.0.0.44:2010,127.0.0.4:2007");
    const std::string log = ethernetLogRecord(*r, "Ethernet_Update.xml", localTimeNow());
    EXPECT_NE(log.find("firmware: address=127.0.0.44:2010 "), std::string::npos) << log;
    EXPECT_NE(log.find("config: address=127.0.0.4:2007 "), std::string::npos) << log;

    // A job stopped before its second operation names only the address it reached.
    device = {};
    device.ProtectionWord = 0x1234; // a protected device
    const auto stopped = run(j);
    EXPECT_EQ(stopped->Outcome().ExitCode, Quillon::kExitProtected);
    EXPECT_NE(ethernetResultLine(*stopped).find(" port=127.0.0.44:2010 "), std::string::npos)
        << ethernetResultLine(*stopped);
}

// A stop request between two steps ends the job as interrupted, the rest not sent.
TEST_F(EthernetRunTest, AStopRequestEndsTheJobAsInterrupted) {
    std::atomic<bool> stop{true};
    auto r = std::make_unique<TRunner>(
        job(),
        [this](const TIpv4Address&, std::uint16_t, std::string&) -> std::unique_ptr<TJobDevice> {
            return std::make_unique<FakeDevice>(device);
        });
    r->SetStop(&stop);
    r->Run();
    EXPECT_EQ(r->Outcome().ExitCode, Quillon::kExitInterrupted);
    EXPECT_TRUE(device.Calls.empty());
    EXPECT_EQ(ethernetResultLine(*r),
              "result=error stage=firmware code=13 port=127.0.0.4:2007 reason=interrupted");
}

} // namespace
