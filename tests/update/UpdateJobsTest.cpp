/*
 * Checks how an operation choice and a target become what an external updater receives: a quoted
 * command line for the serial and TCP programs, or an XML job file for newer hardware. The
 * expected text is spelled out here and compared with what the job functions return or leave on
 * disk. Those functions take their folders from the shared State(), so the paths must be set
 * before a job is built. Ethernet_Update_Job picks its branch from Select_Device in the project's
 * ParGen.xml, which the tests steer by writing or omitting that file.
 */
#include "image/USaveBincc.h"
#include "language/LangTable.h"
#include "update/UBoot.h"

#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "update/UComon.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

// An unopenable file gives the same empty array as an empty one, so a missing job file shows up as
// a failed comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The path helpers read State() at each call, so they follow a test that changes a folder.
// master() has no trailing separator while bin() ends with one; expected strings must add the
// slash after the first and not after the second.
class UpdateJobsTest : public ::testing::Test {
protected:
    QString master() const { return State().Path_Master; }
    QString bin() const { return State().Path_Project + QStringLiteral("/bin/"); }
    QString jobFile() const {
        return State().Path_Program + QStringLiteral("/Ethernet_Update.xml");
    }

    // The blank in the project name is deliberate: it puts a blank into the bin path, so a command
    // line that leaves that path unquoted would split into too many arguments.
    QuillonTest::ProjectFolder project{QStringLiteral("Plant 1")};
};

// One Operation element of the job file.
QByteArray operation(const QString& file, const char* start, const char* bank, bool readBack,
                     const char* writeCss, const char* addressCss, bool goToApp) {
    // The result is compared byte for byte, so element order and the empty elements count as much
    // as the values. The file name goes in unescaped, which holds as long as the test paths
    // contain no characters special to XML.
    return "<Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</Ope_GoToBoot_Before>"
           "<Ope_GoToApp_Before>0</Ope_GoToApp_Before><Ope_IP_Address/><Ope_Port>2007</Ope_Port>"
           "<Ope_Erase_Memory>0</Ope_Erase_Memory><Ope_FileName>" +
           file.toUtf8() + "</Ope_FileName><Ope_Start_Address>" + start +
           "</Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type><Ope_Bank_Type>" + bank +
           "</Ope_Bank_Type><Ope_Read_Back>" + (readBack ? "1" : "0") +
           "</Ope_Read_Back><Ope_Write_CSS>" + writeCss + "</Ope_Write_CSS><Ope_Address_CSS>" +
           addressCss +
           "</Ope_Address_CSS><Ope_Command_CSS>0x0B</Ope_Command_CSS><Ope_GoToApp_After>" +
           (goToApp ? "1" : "0") + "</Ope_GoToApp_After></Operation>";
}

// Leaves Operations open: a complete expected file is jobHead, then one or more operation()
// results, then kJobTail.
QByteArray jobHead(const char* address) {
    return QByteArray("<Ethernet_Update><Version>1000</Version>"
                      "<Title>Varnholt - DU52816 Ethernet Update</Title><IP_Address_Dev>") +
           address +
           "</IP_Address_Dev><Application_Port>10000</Application_Port><Boot_Port>2007</Boot_Port>"
           "<Address_Protection>0x78000</Address_Protection><Protections><Protection>" +
           kProtectionValue.toUtf8() + "</Protection></Protections><Operations>";
}

const QByteArray kJobTail = "</Operations></Ethernet_Update>";

} // namespace

TEST(UpdateOptions, TokensForEachOperationAndReadBack) {
    // Four places are filled in fixed order, with NO holding an unused one, so later arguments
    // keep their position. Operation 0 uses both pairs, 1 the FW/FR pair and 2 the PW/PR pair;
    // read-back adds the second token of a pair in use. Numbers outside 0 to 2 append nothing. The
    // trailing blank lets the next argument follow directly.
    const struct {
        int operation;
        bool readBack;
        const char* tokens;
    } cases[] = {
        {0, false, "FW NO PW NO "},
        {0, true, "FW FR PW PR "},
        {1, false, "FW NO NO NO "},
        {1, true, "FW FR NO NO "},
        {2, false, "NO NO PW NO "},
        {2, true, "NO NO PW PR "},
        {3, true, ""},
        {-1, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Update_Options(QStringLiteral("x "), {c.operation, c.readBack}),
                  QStringLiteral("x ") + QString::fromLatin1(c.tokens))
            << c.operation << c.readBack;
    }
}

TEST_F(UpdateJobsTest, SerialTextKeepsPathsWithBlanksWholeAndEndsWithTheFolderSeparator) {
    const QString text = Serial_Parameter_Text(QStringLiteral("COM3"), {0, true});
    EXPECT_EQ(text, QStringLiteral(R"(\\.\COM3 FW FR PW PR ")") + master() +
                        QStringLiteral(R"(/sim52816.sim" ")") + bin() + QLatin1Char('"'));
    EXPECT_TRUE(text.endsWith(QStringLiteral("/bin/\"")));
    // As the serial updater reads it: seven arguments, the folder with its trailing separator.
    EXPECT_EQ(Split_Command_Line(text),
              QStringList({QStringLiteral(R"(\\.\COM3)"), QStringLiteral("FW"),
                           QStringLiteral("FR"), QStringLiteral("PW"), QStringLiteral("PR"),
                           master() + QStringLiteral("/sim52816.sim"), bin()}));

    EXPECT_TRUE(Serial_Parameter_Text(QStringLiteral("COM12"), {2, false})
                    .startsWith(QStringLiteral(R"(\\.\COM12 NO NO PW NO ")")));
}

// Unlike the serial form, which passes the bin folder, the last argument here is a file in it,
// bank.bin. Port 2007 is also the Boot_Port of the XML job.
TEST_F(UpdateJobsTest, TcpTextNamesAddressPortTokensImageAndBankList) {
    EXPECT_EQ(Tcp_Parameter_Text(QStringLiteral("192.168.0.88"), {0, false}),
              QStringLiteral(R"(192.168.0.88 2007 FW NO PW NO ")") + master() +
                  QStringLiteral(R"(/sim52816.sim" ")") + bin() + QStringLiteral(R"(bank.bin")"));
}

TEST_F(UpdateJobsTest, AFolderWithADoubleQuoteIsRefusedInsteadOfSplitWrongly) {
    // Put between quotes, this folder would close the quoting early: "/opt/a" FW "b/sim52816.sim"
    // reads as a path, an extra FW token and another path. Quoting cannot save it, so both text
    // builders have to throw.
    State().Path_Master = QStringLiteral("/opt/a\" FW \"b");
    EXPECT_THROW(Serial_Parameter_Text(QStringLiteral("COM3"), {0, false}), QuillonError);
    EXPECT_THROW(Tcp_Parameter_Text(QStringLiteral("10.0.0.1"), {0, false}), QuillonError);
}

TEST_F(UpdateJobsTest, HardwareTypeComesFromSelectDeviceAndIsZeroOnAnyProblem) {
    // Has to run before the loop below, which creates the parameter file.
    EXPECT_EQ(Type_Hardware(), 0) << "no parameter file";
    const std::pair<const char*, int> cases[] = {
        {"<Par_Gen><Select_Device>1</Select_Device></Par_Gen>", 1},
        {"<Par_Gen><Select_Device>7</Select_Device></Par_Gen>", 7},
        {"<Par_Gen><Eth_IP1>10</Eth_IP1></Par_Gen>", 0},
        {"<Par_Gen><Select_Device>one</Select_Device></Par_Gen>", 0},
        {"<Par_Gen><Select_Device>1</Select_Dev", 0},
    };
    // Each pass overwrites the same file. In the last case the value 1 is complete but the
    // document is cut off, and the result is still 0: a file that does not parse counts as no
    // answer, not a partial one.
    for (const auto& [xml, type] : cases) {
        project.write(QStringLiteral("ParGen.xml"), xml);
        EXPECT_EQ(Type_Hardware(), type) << xml;
    }
    // The loop leaves the truncated file behind. It must go, so that the lower-case spelling is
    // the one left to find.
    QFile::remove(project.path(QStringLiteral("ParGen.xml")));
    project.write(QStringLiteral("pargen.xml"),
                  "<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    EXPECT_EQ(Type_Hardware(), 1) << "name found without regard to case";
}

TEST_F(UpdateJobsTest, JobFileForEachOperationByteForByte) {
    project.write(QStringLiteral("bin/bank_k.bin"), "k");
    const QString firmware = master() + QStringLiteral("/sim52816K.sim");
    const QString bank = bin() + QStringLiteral("bank_k.bin"); // as the file is spelled on disk
    // Ope_GoToApp_After is set on the last operation of a job. Firmware followed by the bank image
    // therefore has 0 here and the bank has 1, while firmware alone, operation 1 below, has 1
    // itself.
    const QByteArray fw0 = operation(firmware, "0x8000", "1", false, "1", "0x78100", false);
    const QByteArray cfg0 = operation(bank, "0x68000", "2", false, "0", "0x50100", true);
    const struct {
        int operation;
        bool readBack;
        QByteArray operations;
    } cases[] = {
        {0, false, fw0 + cfg0},
        {0, true,
         operation(firmware, "0x8000", "1", true, "1", "0x78100", false) +
             operation(bank, "0x68000", "2", true, "0", "0x50100", true)},
        {1, true, operation(firmware, "0x8000", "1", true, "1", "0x78100", true)},
        {2, false, cfg0},
    };
    // One document serves all the cases, so operations left over from an earlier pass would show
    // up as extra bytes in the next comparison.
    XmlDocument doc;
    for (const auto& c : cases) {
        Compile_XML_Parameter(doc, QStringLiteral("10.1.2.3"), {c.operation, c.readBack});
        EXPECT_EQ(readFile(jobFile()), jobHead("10.1.2.3") + c.operations + kJobTail)
            << c.operation << c.readBack;
    }
}

TEST_F(UpdateJobsTest, JobsNameTheBankFilesSaveBankFilesWrote) {
    // Both spellings on disk (a case-sensitive file system): the fresh files go to one of each
    // pair, and the jobs must name those, not the stale ones.
    for (const char* name : {"bank_k.bin", "bank_K.bin", "bank.bin", "BANK.BIN"})
        project.write(QStringLiteral("bin/") + QString::fromLatin1(name), "stale");
    // Replaces the "stale" content in one file of each pair, so reading back the file a job names
    // tells whether it is the fresh one.
    Build_Bank_Data();
    Save_Bank_Files();
    XmlDocument doc;
    Build_Job_Document(doc, QStringLiteral("10.1.2.3"), {2, false});
    const QByteArray job = doc.toBytes();
    // 14 is the length of "<Ope_FileName>", so the position is the first character of the path,
    // which runs to the next '<'. Operation 2 writes a single Operation element, so the first
    // match is the bank image.
    const qsizetype at = job.indexOf("<Ope_FileName>") + 14;
    const QString imagePath = QString::fromUtf8(job.mid(at, job.indexOf('<', at) - at));
    EXPECT_EQ(imagePath, Bank_Image_File());
    QFile image(imagePath);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << imagePath.toStdString();
    EXPECT_EQ(image.readAll(), Bank_Image_Bytes());

    const QString tcp = Tcp_Parameter_Text(QStringLiteral("10.1.2.3"), {2, false});
    // The text ends with a quote, so the last section after splitting at quotes is empty and the
    // one before it, -2, is the last quoted argument: the bank list's path.
    const QString listPath = tcp.section(QLatin1Char('"'), -2, -2);
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << listPath.toStdString();
    EXPECT_EQ(list.readAll(), Bank_List_Bytes());
}

// The closing '<' in the searched text proves that the name ends there.
TEST_F(UpdateJobsTest, JobFileNamesTheImageSaveBankFilesWouldWriteWhenItIsMissing) {
    XmlDocument doc;
    Build_Job_Document(doc, QStringLiteral("10.1.2.3"), {2, false});
    EXPECT_TRUE(doc.toBytes().contains("<Ope_FileName>" + bin().toUtf8() + "bank_k.bin<"));
}

TEST_F(UpdateJobsTest, SerialJobRecordsTheChoice) {
    // Operation 2 with read-back differs from the initial state of 0 and false, so the checks
    // below cannot pass unless the job stored the choice.
    const UpdateLaunch launch = Serial_Update_Job(QStringLiteral("COM3"), {2, true});
    EXPECT_EQ(launch.program, State().Path_Program + QStringLiteral("/Ser_52816_Update"));
    EXPECT_EQ(launch.parameter, Serial_Parameter_Text(QStringLiteral("COM3"), {2, true}));
    EXPECT_EQ(State().Update_Option, 2);
    EXPECT_TRUE(State().Update_Read_Back);
}

TEST_F(UpdateJobsTest, TheUpdaterIsGivenACOMPortsWindowsNameOrASimulatorsTerminal) {
    Load_Default_Lang(); // the marks of ports in use
    // The first number is the COM number and the last the simulator number. 33 gives \\.\COM33,
    // whereas 0 makes the updater take the device path itself and the list show SIM with the last
    // number, as in SIM1 for /dev/pts/4.
    const struct {
        ComPortInfo port;
        QString argument; // the updater's first argument
        QString entry;    // the port list's entry
    } cases[] = {
        {{33, QStringLiteral("/dev/ttyUSB0"), {}, {}, PortProbe::Free, 0},
         QStringLiteral(R"(\\.\COM33)"),
         QStringLiteral("COM33  /dev/ttyUSB0")},
        {{0, QStringLiteral("/dev/pts/4"), {}, {}, PortProbe::Free, 1},
         QStringLiteral("/dev/pts/4"),
         QStringLiteral("SIM1  /dev/pts/4  simulated converter")},
        {{0, QStringLiteral("/dev/pts/12"), {}, {}, PortProbe::Busy, 3},
         QStringLiteral("/dev/pts/12"),
         QStringLiteral("SIM3  /dev/pts/12  simulated converter  (busy)")},
    };
    for (const auto& c : cases) {
        const UpdateLaunch launch = Serial_Update_Job(c.port, {1, false});
        const QStringList args = Split_Command_Line(launch.parameter);
        ASSERT_FALSE(args.isEmpty());
        EXPECT_EQ(args.first(), c.argument);
        // Beyond the first argument nothing may depend on the port, so the rest is compared with
        // the text for an ordinary COM1.
        EXPECT_EQ(
            args.mid(1),
            Split_Command_Line(Serial_Parameter_Text(QStringLiteral("COM1"), {1, false})).mid(1));
        EXPECT_EQ(Com_Port_Entry(c.port), c.entry);
    }
    EXPECT_TRUE(Port_Refusal_Text(cases[2].port).contains(QStringLiteral("SIM3 (/dev/pts/12)")));
}

TEST_F(UpdateJobsTest, EthernetJobForOldHardwareRecordsAddressAndChoice) {
    // No ParGen.xml is written, so Type_Hardware gives 0 and the job takes the command-line
    // branch; the document passed in leads to no job file.
    XmlDocument doc;
    const UpdateLaunch launch = Ethernet_Update_Job(QStringLiteral("10.1.2.3"), {1, true}, doc);
    EXPECT_EQ(launch.program, State().Path_Program + QStringLiteral("/TCP_52816_Update"));
    EXPECT_EQ(launch.parameter, Tcp_Parameter_Text(QStringLiteral("10.1.2.3"), {1, true}));
    EXPECT_EQ(State().Last_IP_Address, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(State().Update_Option, 1);
    EXPECT_TRUE(State().Update_Read_Back);
    EXPECT_FALSE(QFile::exists(jobFile()));
}

TEST_F(UpdateJobsTest, EthernetJobForNewHardwareWritesTheJobFileAndRecordsNothing) {
    project.write(QStringLiteral("ParGen.xml"),
                  "<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    XmlDocument doc;
    const UpdateLaunch launch = Ethernet_Update_Job(QStringLiteral("10.1.2.3"), {2, true}, doc);
    EXPECT_EQ(launch.program, State().Path_Program + QStringLiteral("/Ethernet_Update"));
    // The updater gets no arguments: address, operations and paths are all in the job file, which
    // it has to find through its working folder.
    EXPECT_EQ(launch.parameter, QString());
    EXPECT_EQ(launch.workingFolder, State().Path_Program); // where its job file lies
    EXPECT_TRUE(readFile(jobFile()).startsWith(jobHead("10.1.2.3")));
    EXPECT_EQ(State().Last_IP_Address, kDefaultIpAddress);
    EXPECT_EQ(State().Update_Option, 0);
    EXPECT_FALSE(State().Update_Read_Back);
}

TEST_F(UpdateJobsTest, AJobFileThatCannotBeWrittenIsAnError) {
    // A folder of that name makes opening the file for writing fail even for a superuser, whom
    // missing write permission would not stop.
    QDir(State().Path_Program).mkdir(QStringLiteral("Ethernet_Update.xml")); // a folder in the way
    XmlDocument doc;
    EXPECT_THROW(Compile_XML_Parameter(doc, QStringLiteral("10.1.2.3"), {0, false}), QuillonError);
}

// An installed program folder: the job file goes to the user's data folder, where Ethernet_Update
// starts, and firmware delivered beside the programs is used when the user has none.
TEST(InstalledUpdateJobs, TheJobFileAndTheFirmwareFollowTheDataFolder) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir(dir.path()).mkpath(QStringLiteral("program/MASTER"));
    // Both files stay empty, since the job needs the firmware's path and not its content.
    // sim52816.sim is left out on purpose for the last check.
    for (const char* name : {"program/installed", "program/MASTER/sim52816K.sim"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This test has no fixture, so it clears the shared state itself before setting the folders;
    // otherwise paths from an earlier test could remain.
    Reset_State();
    Set_Program_Folder(program, {dir.filePath(QStringLiteral("config")), data});
    Create_Program_Folders();
    const QString project = data + QStringLiteral("/PROJECTS/Plant 1");
    QDir().mkpath(project + QStringLiteral("/bin"));
    QFile parameters(project + QStringLiteral("/ParGen.xml"));
    ASSERT_TRUE(parameters.open(QIODevice::WriteOnly));
    parameters.write("<Par_Gen><Select_Device>1</Select_Device></Par_Gen>");
    // Closing flushes the buffered text. Without it the job could read an empty parameter file,
    // see hardware type 0 and choose the TCP updater.
    parameters.close();
    State().Path_Project = project;

    XmlDocument doc;
    const UpdateLaunch launch = Ethernet_Update_Job(QStringLiteral("10.1.2.3"), {0, false}, doc);
    // The program is started from its installed folder but works in the data folder, so the two
    // paths differ here, unlike in the fixture's tests.
    EXPECT_EQ(launch.program, program + QStringLiteral("/Ethernet_Update"));
    EXPECT_EQ(launch.workingFolder, data);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Ethernet_Update.xml")));
    const QByteArray job = readFile(data + QStringLiteral("/Ethernet_Update.xml"));
    EXPECT_TRUE(job.contains("<Ope_FileName>" + program.toUtf8() + "/MASTER/sim52816K.sim<"));
    EXPECT_TRUE(job.contains("<Ope_FileName>" + project.toUtf8() + "/bin/bank_k.bin<"));

    // No delivered sim52816.sim: the command line names the user's own MASTER.
    EXPECT_EQ(Serial_Parameter_Text(QStringLiteral("COM3"), {0, false}),
              QStringLiteral("\\\\.\\COM3 FW NO PW NO \"") + data +
                  QStringLiteral("/MASTER/sim52816.sim\" \"") + project +
                  QStringLiteral("/bin/\""));
}
