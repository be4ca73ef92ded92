// The job file as the configurator writes it, read by Ethernet_Update's reader: every choice of
// the update dialog, in a folder whose name needs escaping in XML.
#include "EthernetJob.h"

#include "update/UBoot.h"

#include "shell/ProgramState.h"
#include "support/ProjectFixture.h"

#include <gtest/gtest.h>

using namespace SerUpdate;

namespace {

// Each case goes through a full round trip: Compile_XML_Parameter writes the job file, readJobFile
// parses it, and the operations are compared one by one with the table.
TEST(JobFromConfigurator, EveryChoiceOfTheDialogReadsAsMeant) {
    // The name holds all five characters that XML reserves, and two letters outside ASCII. It
    // becomes part of the bank's path, so a slip in escaping or encoding shows up as a different
    // FileName.
    const QString name = QStringLiteral("Plant <1> & \"Gr\u00fc\u00dfe\" 'x'");
    QuillonTest::ProjectFolder project{name};
    const std::string firmware =
        (Quillon::State().Path_Master + QStringLiteral("/sim52816K.sim")).toStdString();
    const std::string bank = (project.project() + QStringLiteral("/bin/bank_k.bin")).toStdString();
    const std::string jobFile =
        (Quillon::State().Path_Data + QStringLiteral("/Ethernet_Update.xml")).toStdString();
    // Operation 0 expects the firmware first and the bank second, 1 the firmware alone and 2 the
    // bank alone. The application is started only after the last operation, hence {false, true}
    // for two files.
    const struct {
        int operation;
        bool readBack;
        std::vector<std::string> files;
        std::vector<bool> goToAppAfter;
    } cases[] = {
        {0, true, {firmware, bank}, {false, true}},
        {0, false, {firmware, bank}, {false, true}},
        {1, true, {firmware}, {true}},
        {2, false, {bank}, {true}},
    };
    Quillon::XmlDocument doc;
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: the four rows yield 1, 0, 3 and 4.
        SCOPED_TRACE(c.operation * 2 + c.readBack);
        Quillon::Compile_XML_Parameter(doc, QStringLiteral("127.0.0.4"), {c.operation, c.readBack});
        const TJobResult result = readJobFile(jobFile);
        ASSERT_TRUE(result.Ok) << result.Error;
        const TJob& job = result.Job;
        EXPECT_EQ(job.Title, "Varnholt - DU52816 Ethernet Update");
        EXPECT_EQ(ipv4Text(job.DeviceAddress), "127.0.0.4");
        EXPECT_EQ(job.Protections,
                  std::vector<std::uint32_t>{Quillon::kProtectionValue.toUInt(nullptr, 16)});
        // Fatal on a mismatch, because the loop below indexes Operations by the expected count.
        ASSERT_EQ(job.Operations.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const TJobOperation& op = job.Operations[i];
            EXPECT_EQ(op.FileName, c.files[i]);
            EXPECT_EQ(op.Bank,
                      op.FileName == firmware ? TBankType::Firmware : TBankType::Configuration);
            EXPECT_EQ(op.StartAddress, op.Area.First);
            EXPECT_EQ(op.ReadBack, c.readBack);
            EXPECT_EQ(op.GoToAppAfter, c.goToAppAfter[i]);
            EXPECT_EQ(op.WriteCheckWord, op.Bank == TBankType::Firmware);
            EXPECT_TRUE(op.CheckProtection);
            EXPECT_EQ(ipv4Text(op.Address), "127.0.0.4");
            EXPECT_EQ(op.Port, 2007);
        }
    }
}

} // namespace
