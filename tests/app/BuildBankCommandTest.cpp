// The configurator's command line, run as the real program with no display at all.
#include "ExitCodes.h"
#include "configurations/ParameterFile.h"
#include "configurations/ParameterTable.h"
#include "image/USaveBincc.h"
#include "language/LangTable.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Quillon;

namespace {

// What one run of the program left behind. The code stays -1 when the program did not start, did
// not finish in time or was ended by a signal, so such a run matches none of the expected exit
// codes.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Two digits make one byte, in file order, so a number of several bytes is written low byte first:
// 10001 (0x2711) is "1127".
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Each test gets a temporary folder of its own, removed with the fixture, that holds the
// configuration "Plant 1" and its bin folder. The space in the name shows that paths reach the
// program unsplit. The default language is loaded in the test process so that expected messages
// can be taken from Lang by row.
class BuildBankCommand : public ::testing::Test {
protected:
    void SetUp() override {
        Load_Default_Lang();
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("Plant 1/bin"));
    }

    // Runs the program with no display: neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM;
    // with a file-size limit in bytes when one is given.
    Outcome run(const QStringList& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) const {
        QProcess process;
        // The modifier runs in the child process between fork and exec, so the limit binds the
        // program and leaves the test process as it is.
        if (fileSizeLimit != RLIM_INFINITY)
            process.setChildProcessModifier([fileSizeLimit] {
                // The present limits are read first so that the hard limit is handed back
                // unchanged and the soft one alone is lowered.
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        // Everything but the three display variables is passed on, so the program still finds its
        // libraries and locale as the test does.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLON_CONFIGURATOR), arguments);
        // False after 60 seconds, and also when the program could not be started; both give the
        // default Outcome with code -1.
        if (!process.waitForFinished(60000))
            return {};
        // After a crash exitCode() means nothing, so it is asked for after a normal exit only.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // A file that cannot be opened reads as empty. Comparing with bytes that are not empty
    // therefore also proves that the file is there; comparing two reads with each other does not.
    QByteArray read(const QString& relative) const {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns void because ASSERT_TRUE needs that; a failure here ends the helper, not the calling
    // test. The folder has to exist already. The bytes are flushed when `file` goes out of scope,
    // so a program started afterwards sees them.
    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString folder() const { return path(QStringLiteral("Plant 1")); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(BuildBankCommand, OverridesReachTheirBytesAndTheParameterFileStaysAsItWas) {
    write(QStringLiteral("Plant 1/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    // Both spellings are used: --set followed by the assignment as an argument of its own, and
    // --set= with the assignment attached.
    const Outcome r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
                           QStringLiteral("Eth_IP4=21"), QStringLiteral("--set=DeviceNet_ID=12"),
                           QStringLiteral("--set"), QStringLiteral("Eth_En_Gat=1")});
    ASSERT_EQ(r.code, kExitOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("result=ok out=%1/bin\n").arg(folder()));
    EXPECT_EQ(r.err, QString());
    // bank.bin: IP4 at offset 7, the gateway flag at 12, the node ID at 20.
    EXPECT_EQ(read(QStringLiteral("Plant 1/bin/bank.bin")),
              hex("04000000c0a80015ffffff0001c0a800011127000c02c701c701"));
    // The image has a fixed size and its own layout: the node ID, one byte in bank.bin, takes four
    // bytes here, low byte first, so 12 reads 0c000000.
    const QByteArray image = read(QStringLiteral("Plant 1/bin/bank_k.bin"));
    ASSERT_EQ(image.size(), 2048);
    EXPECT_EQ(image.mid(28, 4), hex("0c000000"));                  // node ID 12
    EXPECT_EQ(image.mid(40, 12), hex("c0a80015ffffff00c0a80001")); // address, mask, gateway on
    // The overrides count for this build alone; 21, 12 and 1 must not find their way back into the
    // file.
    EXPECT_EQ(read(QStringLiteral("Plant 1/ParGen.xml")), QuillonTest::kDialogDefaultsFile);
    EXPECT_TRUE(QDir(path(QStringLiteral("Plant 1/bin")))
                    .entryList({QStringLiteral("*.bin.*")}, QDir::Files)
                    .isEmpty()); // no temporary file left behind
}

// A folder without a parameter file gets what the update step writes for it, a folder named
// ParGen.xml counting as no file; a setting has nothing to go into and is refused.
TEST_F(BuildBankCommand, WithoutParameterFileTheUpdateStepsBytesAreBuiltAndSettingsRefused) {
    // The expected bytes are made in the test process: Build_Bank_Data runs the update step's
    // build, and Bank_List_Bytes and Bank_Image_Bytes give its result. The two checks that follow
    // pin that result, so that the comparison below is not between two equally wrong builds.
    QuillonTest::ProjectFolder project;
    Build_Bank_Data();
    ASSERT_EQ(Bank_List_Bytes(), hex("04000000"));
    // The last four bytes of the image are its checksum, low byte first: ed 0d 00 00 is 0x0ded,
    // which is 3565.
    ASSERT_EQ(Bank_Image_Bytes().right(4), hex("ed0d0000")); // 3565: 192.168.2.205, node 0
    // The first round has no ParGen.xml at all, the second a folder of that name; both must give
    // the same bytes. Each round builds into its own folder, "unit 0" and "unit 1", so the second
    // cannot pass on the files of the first.
    for (const bool parameterFolder : {false, true}) {
        if (parameterFolder)
            QDir(folder()).mkdir(QStringLiteral("ParGen.xml"));
        const QString out = path(QStringLiteral("unit %1").arg(int(parameterFolder)));
        Outcome r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--out"), out});
        ASSERT_EQ(r.code, kExitOk) << r.err.toStdString();
        // Without parameters the list is just its four-byte head, where a list with values has 26
        // bytes.
        EXPECT_EQ(QFile(out + QStringLiteral("/bank.bin")).size(), 4);
        QFile list(out + QStringLiteral("/bank.bin")), image(out + QStringLiteral("/bank_k.bin"));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly) && image.open(QIODevice::ReadOnly));
        EXPECT_EQ(list.readAll(), Bank_List_Bytes());
        EXPECT_EQ(image.readAll(), Bank_Image_Bytes());
        // The build must not create the parameter file it did without, and with --out the
        // configuration's own bin folder stays empty.
        EXPECT_FALSE(QFileInfo(path(QStringLiteral("Plant 1/ParGen.xml"))).isFile());
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin"))));

        // No --out this time, so a build that went ahead would show up in Plant 1/bin, where the
        // last check of the round looks.
        r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
                 QStringLiteral("Eth_IP4=21")});
        EXPECT_EQ(r.code, kExitValueRefused);
        EXPECT_TRUE(r.err.contains(QStringLiteral("has no ParGen.xml"))) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("result=error code=11 reason=value refused\n"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin"))));
    }
}

TEST_F(BuildBankCommand, ARefusedValueNamesTheCheckAndWritesNothing) {
    write(QStringLiteral("Plant 1/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    // The refused values lie close to accepted ones: 456 is one above the 455 bytes allowed, rate
    // 3 is one past the indexes 0 to 2, and "Old Hardware" is the beginning of an item's text,
    // which does not do for the whole. Port 10000 is inside 0..65535 and refused all the same.
    const struct {
        const char* assignment;
        int row; // the dialog's message row; 0: a list or tick value out of its items
        const char* message;
    } cases[] = {
        {"Eth_PORT=10000", 450, nullptr},
        {"Eth_IP1=", 438, nullptr},
        {"DeviceNet_NB_OUT=456", 453, nullptr},
        {"DeviceNet_Baud=3", 0, "Error! DeviceNet_Baud must be 125K|250K|500K (or 0 to 2)"},
        {"DeviceNet_Baud=1M", 0, "Error! DeviceNet_Baud must be 125K|250K|500K (or 0 to 2)"},
        {"Eth_PROTO=", 0, "Error! Eth_PROTO must be TCP|UDP (or 0 to 1)"},
        {"Select_Device=Old Hardware", 0, "Error! Select_Device must be old|new (or 0 to 1)"},
        {"Eth_En_Gat=yes", 0, "Error! Eth_En_Gat must be 0|1"},
    };
    for (const auto& c : cases) {
        const Outcome r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
                               QString::fromLatin1(c.assignment)});
        EXPECT_EQ(r.code, kExitValueRefused) << c.assignment;
        // A row takes the dialog's own message from the language table, so a changed text there
        // needs no change here; row 0 takes the message written out in the case.
        const QString message = c.row ? Lang(c.row) : QString::fromLatin1(c.message);
        // The whole of stderr is compared, so a second message or a usage text after the first
        // would fail.
        EXPECT_EQ(r.err, QStringLiteral("Quillon_Ethernet_DeviceNetSlave: %1\n").arg(message))
            << c.assignment;
        EXPECT_EQ(r.out, QStringLiteral("result=error code=11 reason=value refused\n"));
        // The folder is shared by all cases, so one file written by mistake makes the later cases
        // fail too; the first one reported is the one to look at.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin")))) << c.assignment;
    }
    // The checks see the values after all overrides, in the dialog's order.
    const Outcome r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
                           QStringLiteral("DeviceNet_ID=64"), QStringLiteral("--set"),
                           QStringLiteral("Eth_SM1=300")});
    EXPECT_EQ(r.code, kExitValueRefused);
    // Both values are out of range, 64 above 63 and 300 above 255, and the node ID comes first on
    // the command line. Row 442 lies between those of Eth_IP1 (438) and Eth_PORT (450), so the
    // mask is reported, not the node ID.
    EXPECT_TRUE(r.err.contains(Lang(442))) << r.err.toStdString();
}

// A list's value by the word the help shows, by the dialog's text (case ignored) and by its index
// build the same files; the index differs from the file's value, so the override is seen.
TEST_F(BuildBankCommand, ItemWordsAndTextsGiveTheSameBytesAsIndexes) {
    write(QStringLiteral("Plant 1/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    // Builds into out/<name> and returns bank.bin followed by bank_k.bin, so that one comparison
    // covers both. The exit code is checked with EXPECT, since ASSERT cannot be used in a function
    // that returns a value; after a failed build into a new folder the result is empty.
    const auto build = [&](const QString& name, const QStringList& assignments) {
        QStringList arguments{QStringLiteral("--build-bank"), folder(), QStringLiteral("--out"),
                              path(QStringLiteral("out/") + name)};
        for (const QString& assignment : assignments)
            arguments << QStringLiteral("--set") << assignment;
        const Outcome r = run(arguments);
        EXPECT_EQ(r.code, kExitOk) << name.toStdString() << ": " << r.err.toStdString();
        return read(QStringLiteral("out/%1/bank.bin").arg(name)) +
               read(QStringLiteral("out/%1/bank_k.bin").arg(name));
    };
    const QByteArray defaults = build(QStringLiteral("defaults"), {});
    // The defaults hold rate index 2, protocol 0 and no gateway. The cases therefore use rates 0
    // and 1 and protocol 1; 500K or TCP would build the default bytes and prove nothing. "250k"
    // and "udp" are there for the ignored case.
    const struct {
        const char* name;
        QStringList byWord;
        QStringList byIndex;
    } cases[] = {
        {"baud125", {QStringLiteral("DeviceNet_Baud=125K")}, {QStringLiteral("DeviceNet_Baud=0")}},
        {"baud250", {QStringLiteral("DeviceNet_Baud=250k")}, {QStringLiteral("DeviceNet_Baud=1")}},
        {"udp", {QStringLiteral("Eth_PROTO=UDP")}, {QStringLiteral("Eth_PROTO=1")}},
        {"udpAndGateway",
         {QStringLiteral("Eth_PROTO=udp"), QStringLiteral("Eth_En_Gat=1")},
         {QStringLiteral("Eth_PROTO=1"), QStringLiteral("Eth_En_Gat=1")}},
    };
    for (const auto& c : cases) {
        const QByteArray byWord = build(QLatin1String(c.name) + QStringLiteral("-word"), c.byWord);
        EXPECT_EQ(byWord, build(QLatin1String(c.name) + QStringLiteral("-index"), c.byIndex))
            << c.name;
        // Word and index would also agree if both overrides were dropped; differing from the
        // defaults rules that out.
        EXPECT_NE(byWord, defaults) << c.name;
    }
    // The hardware reaches no bank file: its words and texts are taken like its indexes.
    for (const char* hardware :
         {"old", "NEW", "Old Hardware (with Jumper)", "new hardware (with dip-switch)", "0", "1"})
        EXPECT_EQ(build(QStringLiteral("hardware"),
                        {QStringLiteral("Select_Device=") + QLatin1String(hardware)}),
                  defaults)
            << hardware;
}

// The dialog's defaults file with `key`'s element holding `text` instead, or left out (null).
QByteArray defaultsWith(const QList<QPair<const char*, const char*>>& changes) {
    QByteArray file = QuillonTest::kDialogDefaultsFile;
    for (const auto& [key, text] : changes) {
        // Matches the element with whatever text it holds, none included, up to the next tag. A
        // key the file does not have is passed over without an error, so a misspelt key in a case
        // leaves the defaults in place.
        const QString element = QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(key));
        // A null text and an empty one differ: null takes the element out, "" leaves
        // <Eth_En_Gat></Eth_En_Gat> behind, and the cases below try both.
        const QString replacement =
            text ? QStringLiteral("<%1>%2</%1>").arg(QLatin1String(key), QString::fromUtf8(text))
                 : QString();
        // Each change works on the result of the one before, so several keys can be changed in one
        // call.
        file = QString::fromUtf8(file).replace(QRegularExpression(element), replacement).toUtf8();
    }
    return file;
}

// The same texts give the same bytes as the update step builds them from the parameter file:
// nothing is normalised on the way. Where the dialog's checks refuse a text, nothing is built.
TEST_F(BuildBankCommand, BuildsTheUpdateStepsBytesForTheSameTexts) {
    // The cases that build hold texts the dialog would not write itself: flags such as "2", " 0",
    // "00" or "yes", indexes outside the lists, missing elements, another root name and unknown
    // elements. The last two hold values that the command refuses, so they have no bytes to
    // compare.
    const struct {
        const char* name;
        QByteArray file;       // the configuration's ParGen.xml
        QStringList overrides; // --set KEY=VALUE
        QByteArray updated;    // the file the update step reads (empty: the same)
        int code;
    } cases[] = {
        {"gatewayFlag2", defaultsWith({{"Eth_En_Gat", "2"}, {"Eth_GAT1", "10"}}), {}, {}, 0},
        {"gatewayFlagBlank0", defaultsWith({{"Eth_En_Gat", " 0"}}), {}, {}, 0},
        {"gatewayFlag00", defaultsWith({{"Eth_En_Gat", "00"}}), {}, {}, 0},
        {"gatewayFlagEmpty", defaultsWith({{"Eth_En_Gat", ""}}), {}, {}, 0},
        {"gatewayFlagYes", defaultsWith({{"Eth_En_Gat", "yes"}}), {}, {}, 0},
        {"gatewayFlagMissing",
         defaultsWith({{"Eth_En_Gat", nullptr}, {"Eth_GAT1", "10"}}),
         {},
         {},
         0},
        {"gatewayNotANumber", defaultsWith({{"Eth_En_Gat", "2"}, {"Eth_GAT1", "abc"}}), {}, {}, 0},
        {"listsOutOfItems",
         defaultsWith({{"DeviceNet_Baud", "7"}, {"Eth_PROTO", "-1"}}),
         {},
         {},
         0},
        {"hardwareMissing", defaultsWith({{"Select_Device", nullptr}}), {}, {}, 0},
        {"emptyRoot", "<Par_Gen/>", {}, {}, 0},
        {"otherRootOrderAndExtras",
         "<Root><DeviceNet_NB_OUT>12</DeviceNet_NB_OUT><Note>x</Note><Eth_GAT4>9</Eth_GAT4>"
         "<Eth_En_Gat>1</Eth_En_Gat><Eth_IP1>10</Eth_IP1></Root>",
         {},
         {},
         0},
        {"overrideKeepsTheOtherTexts",
         defaultsWith({{"Eth_En_Gat", "2"}, {"DeviceNet_Baud", "7"}}),
         {QStringLiteral("Eth_IP4=21")},
         defaultsWith({{"Eth_En_Gat", "2"}, {"DeviceNet_Baud", "7"}, {"Eth_IP4", "21"}}),
         0},
        {"refusedAddress", defaultsWith({{"Eth_IP4", "300"}}), {}, {}, kExitValueRefused},
        {"refusedEmptyPort", defaultsWith({{"Eth_PORT", ""}}), {}, {}, kExitValueRefused},
    };
    for (const auto& c : cases) {
        write(QStringLiteral("Plant 1/ParGen.xml"), c.file);
        // ParGen.xml is overwritten by each case, but the output goes to a folder named after the
        // case; the checks after the loop still read the files of earlier cases from there.
        const QString out = path(QStringLiteral("out/") + QLatin1String(c.name));
        QStringList arguments{QStringLiteral("--build-bank"), folder(), QStringLiteral("--out"),
                              out};
        for (const QString& assignment : c.overrides)
            arguments << QStringLiteral("--set") << assignment;
        const Outcome r = run(arguments);
        ASSERT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        // For a refused case the absence of bank.bin is all there is to check; the comparison with
        // the update step is skipped.
        if (c.code != kExitOk) {
            EXPECT_FALSE(QFile::exists(out + QStringLiteral("/bank.bin"))) << c.name;
            continue;
        }
        // A new project folder for each case, so that no parameter file of the case before is
        // left. ParGen.xml has to be in it before Build_Bank_Data is called.
        QuillonTest::ProjectFolder project;
        // With an override the two sides get their value by different ways: the command has
        // Eth_IP4=21 from --set, the update step reads 21 from the file. Equal bytes show that the
        // override changed that text and left the odd flag "2" and rate "7" alone.
        project.write(QStringLiteral("ParGen.xml"), c.updated.isEmpty() ? c.file : c.updated);
        Build_Bank_Data();
        EXPECT_EQ(read(QStringLiteral("out/%1/bank.bin").arg(QLatin1String(c.name))),
                  Bank_List_Bytes())
            << c.name;
        EXPECT_EQ(read(QStringLiteral("out/%1/bank_k.bin").arg(QLatin1String(c.name))),
                  Bank_Image_Bytes())
            << c.name;
    }
    // The gateway flag "2" reaches bank.bin as 02 and leaves the gateway on in the image.
    EXPECT_EQ(read(QStringLiteral("out/gatewayFlag2/bank.bin")).at(12), '\x02');
    // The gateway starts at offset 48 of the image: Eth_GAT1=10 gives 0a, and the defaults 168, 0
    // and 1 follow.
    EXPECT_EQ(read(QStringLiteral("out/gatewayFlag2/bank_k.bin")).mid(48, 4), hex("0aa80001"));
    // A blank before the zero is enough for the gateway to stay in the image: c0a80001 is
    // 192.168.0.1.
    EXPECT_EQ(read(QStringLiteral("out/gatewayFlagBlank0/bank_k.bin")).mid(48, 4), hex("c0a80001"));
    // Port, protocol FF, node ID, rate index 07.
    EXPECT_EQ(read(QStringLiteral("out/listsOutOfItems/bank.bin")).mid(17, 5).toHex(),
              QByteArray("1127ff1407"));
}

// Two inputs that cannot be used, a folder that is not there and a file that cannot be parsed.
// They share exit code 8 and are told apart by the reason on the result line.
TEST_F(BuildBankCommand, FileErrors) {
    Outcome r = run({QStringLiteral("--build-bank"), path(QStringLiteral("No Such Plant"))});
    EXPECT_EQ(r.code, kExitFile);
    EXPECT_TRUE(r.err.contains(QStringLiteral("configuration folder not found")))
        << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("result=error code=8 reason=folder not found\n"));

    // The name is in lower case on purpose: the file has to be found all the same, or the folder
    // would count as one without parameters and build successfully. The text lacks the closing tag
    // of Eth_IP1.
    write(QStringLiteral("Plant 1/pargen.xml"), "<Par_Gen><Eth_IP1>1</Par_Gen>");
    r = run({QStringLiteral("--build-bank"), folder()});
    EXPECT_EQ(r.code, kExitFile);
    EXPECT_TRUE(r.err.contains(QStringLiteral("not well-formed"))) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("result=error code=8 reason=not well-formed\n"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank_k.bin"))));
}

// Under a file-size limit the program is not ended by SIGXFSZ: the write fails, the cause and
// the file are named, and the old pair stays as it was, bank.bin included.
TEST_F(BuildBankCommand, AFileSizeLimitIsAFileErrorThatKeepsTheOldPair) {
    write(QStringLiteral("Plant 1/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    // Recognisable old contents, so that a file replaced, cut short or emptied by the failed run
    // shows up in the comparison below.
    write(QStringLiteral("Plant 1/bin/bank.bin"), "old list");
    write(QStringLiteral("Plant 1/bin/bank_k.bin"), "old image");
    // The limit lies between the two sizes: the 26 bytes of bank.bin fit into 1024, the 2048 of
    // bank_k.bin do not. The small file can thus be written, and the run must still not put it in
    // place alone.
    const Outcome r = run({QStringLiteral("--build-bank"), folder()}, 1024); // below bank_k.bin
    EXPECT_EQ(r.code, kExitFile) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("result=error code=8 reason=file too large\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("bank_k.bin"))) << r.err.toStdString();
    // The system's own text for "file too large" is expected, taken from strerror rather than
    // written out.
    EXPECT_TRUE(r.err.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << r.err.toStdString();
    EXPECT_EQ(read(QStringLiteral("Plant 1/bin/bank.bin")), QByteArray("old list"));
    EXPECT_EQ(read(QStringLiteral("Plant 1/bin/bank_k.bin")), QByteArray("old image"));
    // Hidden and system files are listed as well, so a temporary file left behind would be seen
    // whatever its name. entryList sorts by name, which gives the order expected here.
    EXPECT_EQ(QDir(path(QStringLiteral("Plant 1/bin")))
                  .entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("bank.bin"), QStringLiteral("bank_k.bin")}));
}

// A control character in a value is refused, even where no range check applies (the gateway of
// a file whose gateway is off), and named; nothing is written.
TEST_F(BuildBankCommand, AControlCharacterIsARefusedValueNamingItsKey) {
    write(QStringLiteral("Plant 1/ParGen.xml"), QuillonTest::kDialogDefaultsFile);
    // The three characters sit in different places: 01 after a digit, 7F after a port that would
    // be accepted, and a tab before a valid number, where a lenient number parser might skip it.
    for (const char* assignment : {"Eth_GAT1=1\x01", "Eth_PORT=10001\x7F", "Eth_IP1=\t192"}) {
        const Outcome r = run({QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
                               QString::fromLatin1(assignment)});
        // The part before the first '=' is the key the message has to name.
        const QString key = QString::fromLatin1(assignment).section(u'=', 0, 0);
        EXPECT_EQ(r.code, kExitValueRefused) << assignment;
        EXPECT_TRUE(r.err.contains(QStringLiteral("Error! %1 holds a control character").arg(key)))
            << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("result=error code=11 reason=value refused\n"));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin"))));
}

// Where a bank file would be written through a link out of the configuration, the result line
// says so.
TEST_F(BuildBankCommand, ALinkOutOfTheFolderIsNamedAsTheCause) {
    QTemporaryDir outside;
    // The link's target does not exist, so a program that followed the link would create it, and
    // the last check would find it outside. The folder has no ParGen.xml, which alone is no error,
    // so the refusal comes from the link.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("bank.bin")),
                            path(QStringLiteral("Plant 1/bin/bank.bin"))));
    const Outcome r = run({QStringLiteral("--build-bank"), folder()});
    EXPECT_EQ(r.code, kExitFile);
    EXPECT_EQ(r.out, QStringLiteral("result=error code=8 reason=link refused\n"));
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("bank.bin"))));
}

TEST_F(BuildBankCommand, BadUsage) {
    // One mistake each: --build-bank without its folder, --set without a build, a key that does
    // not exist (the address parts end at 4), an assignment without '=', and two unknown options,
    // one after valid arguments and one alone.
    const QStringList cases[] = {
        {QStringLiteral("--build-bank")},
        {QStringLiteral("--set"), QStringLiteral("Eth_IP4=21")},
        {QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
         QStringLiteral("Eth_IP5=1")},
        {QStringLiteral("--build-bank"), folder(), QStringLiteral("--set"),
         QStringLiteral("Eth_IP4")},
        {QStringLiteral("--build-bank"), folder(), QStringLiteral("--fast")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList& arguments : cases) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.code, kExitUsage) << arguments.join(QLatin1Char(' ')).toStdString();
        // An unknown option gets one line; other mistakes their message and the whole usage.
        const bool unknown = arguments.last() == QStringLiteral("--fast") ||
                             arguments.last() == QStringLiteral("--bogus");
        // The one-line form is compared whole, so a usage text printed after it would fail; for
        // the other mistakes it is enough that the usage follows the message on a new line.
        if (unknown)
            EXPECT_EQ(r.err, QStringLiteral("Quillon_Ethernet_DeviceNetSlave: unknown option %1; "
                                            "Quillon_Ethernet_DeviceNetSlave --help lists the "
                                            "options\n")
                                 .arg(arguments.last()));
        else
            EXPECT_TRUE(r.err.contains(QStringLiteral("\nUsage: "))) << r.err.toStdString();
        // Scripts get the same result line for every kind of wrong usage; the details are on
        // stderr.
        EXPECT_EQ(r.out, QStringLiteral("result=error code=2 reason=bad usage\n"));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Plant 1/bin/bank.bin"))));
}

TEST_F(BuildBankCommand, HelpAndVersionWithoutADisplay) {
    // Both spellings must work without a display and leave stderr empty, as help that was asked
    // for is output and not an error.
    for (const char* option : {"--help", "-h"}) {
        const Outcome r = run({QString::fromLatin1(option)});
        EXPECT_EQ(r.code, kExitOk);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: Quillon_Ethernet_DeviceNetSlave")));
        EXPECT_EQ(r.err, QString());
        // Every key on a line of its own with its items (A|B|C, which the bash completion
        // offers) or the range the dialog checks.
        for (const char* line :
             {"  Select_Device=old|new  ", "  Eth_IP1=0..255\n", "  Eth_En_Gat=0|1\n",
              "  Eth_GAT4=0..255  ", "  Eth_PORT=0..65535  ", "  Eth_PROTO=TCP|UDP\n",
              "  DeviceNet_ID=0..63\n", "  DeviceNet_Baud=125K|250K|500K\n",
              "  DeviceNet_NB_OUT=0..455\n"})
            EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << '\n' << r.out.toStdString();
        // The list above is written by hand; this loop takes the keys from the table itself, so a
        // parameter added there without a help line fails here.
        for (const ParameterRow& row : kParameterTable)
            EXPECT_TRUE(r.out.contains(QStringLiteral("\n  %1=").arg(QLatin1String(row.key))))
                << row.key;
    }
    for (const char* option : {"--version", "-V"}) {
        const Outcome r = run({QString::fromLatin1(option)});
        EXPECT_EQ(r.code, kExitOk);
        // The whole output is compared, so the version written here has to change together with
        // the program's.
        EXPECT_EQ(r.out, QStringLiteral("Quillon_Ethernet_DeviceNetSlave 2.001\n"));
    }
}

// Started bare, the program would open its window. With no display it has to say so and end with
// the usage code; stdout stays empty, without the result line that wrong options get.
TEST_F(BuildBankCommand, WithoutOptionsOrADisplayTheWindowIsNotTried) {
    const Outcome r = run({});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no display"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

namespace {

// The bank files the update step builds from the parameter texts `file` holds.
BankFiles builtFrom(const QByteArray& file) {
    // Works in memory: no program is started and no folder touched. Build_Bank makes both files
    // from the values, the list and the image, and does not apply the dialog's range checks, as
    // the node ID 64 further down shows.
    const ParameterValues values = ParameterFile::From_Bytes(file).Values();
    return Build_Bank(&values);
}

QByteArray listWith(int offset, const QByteArray& bytes) {
    return hex("04000000c0a8000fffffff0000c0a800011127001402c701c701")
        .replace(offset, bytes.size(), bytes);
}

} // namespace

// A bank file imported into a folder builds back to the same bytes, for both kinds of file.
TEST_F(BuildBankCommand, ImportedBankFilesBuildBackToTheSameBytes) {
    const struct {
        const char* name;
        QByteArray file; // the parameter file the originals are built from
    } cases[] = {
        {"dialogDefaults", QuillonTest::kDialogDefaultsFile},
        {"lowEdges", defaultsWith({{"Eth_IP1", "0"},
                                   {"Eth_IP2", "0"},
                                   {"Eth_IP3", "0"},
                                   {"Eth_IP4", "0"},
                                   {"Eth_SM1", "0"},
                                   {"Eth_SM4", "0"},
                                   {"Eth_En_Gat", "1"},
                                   {"Eth_GAT1", "0"},
                                   {"Eth_GAT4", "0"},
                                   {"Eth_PORT", "0"},
                                   {"DeviceNet_ID", "0"},
                                   {"DeviceNet_Baud", "0"},
                                   {"DeviceNet_NB_IN", "0"},
                                   {"DeviceNet_NB_OUT", "0"}})},
        {"highEdges", defaultsWith({{"Eth_IP1", "255"},
                                    {"Eth_IP4", "255"},
                                    {"Eth_SM4", "255"},
                                    {"Eth_En_Gat", "1"},
                                    {"Eth_GAT1", "255"},
                                    {"Eth_GAT4", "254"},
                                    {"Eth_PORT", "65535"},
                                    {"Eth_PROTO", "1"},
                                    {"DeviceNet_ID", "63"},
                                    {"DeviceNet_Baud", "1"},
                                    {"DeviceNet_NB_IN", "455"},
                                    {"DeviceNet_NB_OUT", "455"}})},
        {"gatewayOnAtBroadcast", defaultsWith({{"Eth_En_Gat", "1"},
                                               {"Eth_GAT1", "255"},
                                               {"Eth_GAT2", "255"},
                                               {"Eth_GAT3", "255"},
                                               {"Eth_GAT4", "255"},
                                               {"Eth_PORT", "10001"}})},
        {"gatewayOffWithOddBytes",
         defaultsWith({{"Eth_GAT1", "10"}, {"Eth_GAT2", "0"}, {"Eth_PORT", "9999"}})},
    };
    for (const auto& c : cases) {
        const BankFiles original = builtFrom(c.file);
        // `bytes` refers into `original`, which lives until the end of the round and so outlasts
        // `kinds`.
        const struct {
            const char* file;
            const QByteArray& bytes;
            const char* hardware;
        } kinds[] = {{"bank.bin", original.list, "0"}, {"bank_k.bin", original.image, "1"}};
        for (const auto& kind : kinds) {
            const QString tag =
                QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(kind.file));
            const QString source =
                QStringLiteral("in/%1/%2").arg(QLatin1String(c.name), QLatin1String(kind.file));
            // write() does not create folders, so the one for this source is made first.
            QDir(dir.path()).mkpath(QFileInfo(path(source)).path());
            write(source, kind.bytes);
            // A folder that does not exist yet for each case and kind: the import has to create
            // it, its ParGen.xml and its bin folder.
            const QString into = path(QStringLiteral("imported/%1/%2")
                                          .arg(QLatin1String(c.name), QLatin1String(kind.file)));
            Outcome r = run(
                {QStringLiteral("--import-bank"), path(source), QStringLiteral("--into"), into});
            ASSERT_EQ(r.code, kExitOk) << tag.toStdString() << ": " << r.err.toStdString();
            EXPECT_EQ(r.out, QStringLiteral("result=ok out=%1/ParGen.xml\n").arg(into));
            EXPECT_TRUE(QFileInfo(into + QStringLiteral("/bin")).isDir()) << tag.toStdString();
            const ParameterValues imported =
                ParameterFile::Load(into + QStringLiteral("/ParGen.xml")).Values();
            // The hardware follows from the kind of file: a list is imported as index 0, old, and
            // an image as index 1, new.
            EXPECT_EQ(imported.Text(QStringLiteral("Select_Device")),
                      QString::fromLatin1(kind.hardware))
                << tag.toStdString();

            // Without --out the build goes into the bin folder made by the import, and it takes
            // nothing but the imported parameter file.
            r = run({QStringLiteral("--build-bank"), into});
            ASSERT_EQ(r.code, kExitOk) << tag.toStdString() << ": " << r.err.toStdString();
            QFile rebuilt(into + QStringLiteral("/bin/") + QLatin1String(kind.file));
            ASSERT_TRUE(rebuilt.open(QIODevice::ReadOnly)) << tag.toStdString();
            // Compared as hex digits, so that a difference can be read in the failure message.
            EXPECT_EQ(rebuilt.readAll().toHex(), kind.bytes.toHex()) << tag.toStdString();
        }
    }
}

TEST_F(BuildBankCommand, ImportRefusesWhatItCannotGiveBackAndWritesNothing) {
    QByteArray image = builtFrom(QuillonTest::kDialogDefaultsFile).image;
    // Offset 2044 is the low byte of the checksum in the last four bytes. Changing it alone leaves
    // the values intact, so the refusal can come from the checksum only.
    image[2044] = static_cast<char>(image[2044] + 1);
    // Build_Bank takes the node ID 64 without complaint and gives the image a matching checksum.
    // The import therefore gets past the checksum and has to refuse the value itself.
    ParameterValues node64;
    node64.Set(QStringLiteral("DeviceNet_ID"), QStringLiteral("64"));
    // Bytes that are no bank file end with the file code; a proper bank file with a value the
    // dialog refuses ends with the value code. Numbers are low byte first: 1027 is 0x2710, port
    // 10000, and c801 is 0x01c8, 456 inputs. The size case cuts the list of 26 bytes to 25. The
    // empty message of "empty" matches any text, so there the exit code and the result line are
    // what is checked.
    const struct {
        const char* name;
        QByteArray bytes; // null: no file at all
        int code;
        const char* message;
    } cases[] = {
        {"missing", {}, kExitFile, "Cannot read"},
        {"empty", "", kExitFile, ""},
        {"wrongSize", listWith(0, {}).left(25), kExitFile, "25 bytes"},
        {"notAList", listWith(0, hex("05")), kExitFile, "a bank list starts with 04 00 00 00"},
        {"badChecksum", image, kExitFile, "checksum mismatch"},
        {"portOfTheApplication", listWith(17, hex("1027")), kExitValueRefused,
         "holds Eth_PORT=10000, which Set Communication refuses: "},
        {"tooManyInputs", listWith(22, hex("c801")), kExitValueRefused,
         "holds DeviceNet_NB_IN=456, which Set Communication refuses: "},
        {"protocolOutOfItems", listWith(19, hex("02")), kExitValueRefused,
         "holds Eth_PROTO=2, which Set Communication refuses: Error! Eth_PROTO must be between 0 "
         "and 1"},
        {"gatewayTick2", listWith(12, hex("02")), kExitValueRefused, "holds Eth_En_Gat=2"},
        {"imageNode64", Build_Bank(&node64).image, kExitValueRefused, "holds DeviceNet_ID=64"},
    };
    for (const auto& c : cases) {
        const QString file = path(QStringLiteral("in/") + QLatin1String(c.name));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        // A null array and an empty one differ here: {} leaves the file out, "" creates one of no
        // bytes.
        if (!c.bytes.isNull())
            write(QStringLiteral("in/") + QLatin1String(c.name), c.bytes);
        const QString into = path(QStringLiteral("imported/") + QLatin1String(c.name));
        const Outcome r =
            run({QStringLiteral("--import-bank"), file, QStringLiteral("--into"), into});
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message)))
            << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("result=error code=%1 ").arg(c.code)));
        // Not even the target folder may appear, so the input has to be judged before anything is
        // created.
        EXPECT_FALSE(QFileInfo::exists(into)) << c.name;
    }
}

TEST_F(BuildBankCommand, ImportReplacesAnExistingParameterFileOnlyWhenForced) {
    const QString bank = path(QStringLiteral("bank.bin"));
    // 15 at offset 7 is the address part 21, which the existing file below holds as 99; the two
    // numbers tell which file won.
    write(QStringLiteral("bank.bin"), listWith(7, hex("15")));
    // The existing file is in lower case, so the import has to look for it without regard to case;
    // otherwise it would write a second ParGen.xml beside it.
    write(QStringLiteral("Plant 1/pargen.xml"), "<Par_Gen><Eth_IP4>99</Eth_IP4></Par_Gen>");
    Outcome r = run({QStringLiteral("--import-bank"), bank, QStringLiteral("--into"), folder()});
    EXPECT_EQ(r.code, kExitFile);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--force"))) << r.err.toStdString();
    // Byte for byte as before: the refusal comes before the file is touched.
    EXPECT_EQ(read(QStringLiteral("Plant 1/pargen.xml")),
              QByteArray("<Par_Gen><Eth_IP4>99</Eth_IP4></Par_Gen>"));

    r = run({QStringLiteral("--import-bank"), bank, QStringLiteral("--into"), folder(),
             QStringLiteral("--force")});
    ASSERT_EQ(r.code, kExitOk) << r.err.toStdString();
    // The file keeps its spelling and now holds the bank's values.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.xml")}, QDir::Files),
              QStringList{QStringLiteral("pargen.xml")});
    const ParameterValues values =
        ParameterFile::Load(path(QStringLiteral("Plant 1/pargen.xml"))).Values();
    // 21 from the bank file has taken the place of 99.
    EXPECT_EQ(values.Text(QStringLiteral("Eth_IP4")), QStringLiteral("21"));
}

TEST_F(BuildBankCommand, ImportOptionsDoNotMixWithBuilding) {
    const QString bank = path(QStringLiteral("bank.bin"));
    // --import-bank and --into need each other, neither goes with --build-bank or --set, and
    // --force belongs to the import alone.
    const QStringList cases[] = {
        {QStringLiteral("--import-bank"), bank},
        {QStringLiteral("--into"), folder()},
        {QStringLiteral("--import-bank"), bank, QStringLiteral("--into"), folder(),
         QStringLiteral("--build-bank"), folder()},
        {QStringLiteral("--import-bank"), bank, QStringLiteral("--into"), folder(),
         QStringLiteral("--set"), QStringLiteral("Eth_IP4=21")},
        {QStringLiteral("--build-bank"), folder(), QStringLiteral("--force")},
    };
    // bank.bin is never created in this test. Code 2 instead of the file code 8 shows that the
    // arguments are judged before a file is opened.
    for (const QStringList& arguments : cases) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.code, kExitUsage) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.out, QStringLiteral("result=error code=2 reason=bad usage\n"));
    }
}
