// Every program answers to the name it was started by (the installed links' names) in its usage
// and help, points to the installed documents, and meets a mistyped option with one line that
// names the option meant.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A code of -1 stands for a run without a normal exit: the link could not be made, the program did
// not finish in time, or it crashed. No test expects -1, so each of these fails the comparison
// with 0 or 2.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs `program` through a link called `name`, with no display.
Outcome runAs(const QString& program, const QString& name, const QStringList& arguments) {
    // Holds the link and serves as the working directory, so the program starts in a folder with
    // nothing else in it. It is declared before the process and so removed after it.
    QTemporaryDir dir;
    const QString link = dir.filePath(name);
    if (!QFile::link(program, link))
        return {};
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taking these out of the inherited environment makes the graphical programs answer without a
    // display server; everything else the programs need, such as library paths, stays.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(variable));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(link, arguments);
    if (!process.waitForFinished(60000))
        return {};
    // exitCode() means something after a normal exit only, so a crash is reported as -1 and not as
    // a number that might match.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

TEST(ProgramNames, UsageHelpAndATypoNameTheProgramAsStarted) {
    const struct {
        const char* program;
        const char* name;
        QStringList typo;   // a command line with one mistyped option
        const char* given;  // that option
        const char* meant;  // the option the answer names
        const char* nextTo; // what the answer leaves on stdout
    } cases[] = {
        {QUILLON_CONFIGURATOR,
         "quillon-configurator",
         {QStringLiteral("--build-bnak"), QStringLiteral("Plant")},
         "--build-bnak",
         "--build-bank",
         "result=error code=2 reason=bad usage\n"},
        {QUILLON_CONFIGURATOR,
         "quillon-configurator",
         {QStringLiteral("--station"), QStringLiteral("Plant"), QStringLiteral("--unit"),
          QStringLiteral("units.csv")},
         "--unit",
         "--units",
         "result=error code=2 reason=bad usage\n"},
        {SERIAL_UPDATER,
         "ser52816-update",
         {QStringLiteral("--port"), QStringLiteral("/dev/null"), QStringLiteral("--firmwre"),
          QStringLiteral("fw.sim")},
         "--firmwre",
         "--firmware",
         ""},
        {TCP_UPDATER,
         "tcp52816-update",
         {QStringLiteral("--adress=127.0.0.1"), QStringLiteral("--show-config")},
         "--adress",
         "--address",
         ""},
        {ETHERNET_UPDATER,
         "eth52816-update",
         {QStringLiteral("--jbo"), QStringLiteral("j.xml")},
         "--jbo",
         "--job",
         ""},
        {QUILLON_SIMULATOR,
         "simulator-under-test",
         {QStringLiteral("--tpc")},
         "--tpc",
         "--tcp",
         ""},
    };
    // Each program runs twice, once for its help and once with the typo, each time through a fresh
    // link in a folder of its own.
    for (const auto& c : cases) {
        const QString program = QString::fromLocal8Bit(c.program);
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);

        const Outcome help = runAs(program, name, {QStringLiteral("--help")});
        EXPECT_EQ(help.code, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: %1 ").arg(name)))
            << help.out.left(200).toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("See /usr/share/doc/quillon/docs/")))
            << help.out.right(300).toStdString();

        const Outcome typo = runAs(program, name, c.typo);
        EXPECT_EQ(typo.code, 2);
        // The whole of stderr is compared, so a second line would fail. %1 is filled in at both
        // places: "eth52816-update: unknown option --jbo (did you mean --job?); eth52816-update
        // --help lists the options".
        EXPECT_EQ(typo.err, QStringLiteral("%1: unknown option %2 (did you mean %3?); %1 --help "
                                           "lists the options\n")
                                .arg(name, QLatin1String(c.given), QLatin1String(c.meant)));
        EXPECT_EQ(typo.out, QLatin1String(c.nextTo));
    }
}
