// The files the configurator writes (ParGen.xml, the bank files, Quillon.xml and
// Ethernet_Update.xml) on a full disk, past the file size limit and through symbolic links.
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParGenModel.h"
#include "configurations/ParameterFile.h"
#include "image/USaveBincc.h"
#include "shell/Files.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/Settings.h"
#include "shell/XmlDocument.h"
#include "update/UBoot.h"

#include "support/ProjectFixture.h"
#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Quillon;
using QuillonTest::ProjectFolder;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString program(const QString& name) {
    return State().Path_Program + QLatin1Char('/') + name;
}

QString project(const QString& name) {
    return State().Path_Project + QLatin1Char('/') + name;
}

// One file the program saves: how it saves it, and the files that saving writes (the first is
// the one a failure names).
struct SavedFile {
    const char* name;
    std::function<void()> save;
    std::function<QStringList()> files;
};

const SavedFile kSavedFiles[] = {
    {"ParGen.xml", [] { Write_Parameter_File(ParGen_Defaults()); },
     [] {
         return QStringList{project(QStringLiteral("ParGen.xml"))};
     }},
    {"bank files",
     [] {
         Build_Bank_Data();
         Save_Bank_Files();
     },
     [] {
         return QStringList{project(QStringLiteral("bin/bank.bin")),
                            project(QStringLiteral("bin/bank_k.bin"))};
     }},
    {"Quillon.xml", [] { Save_Setting(); },
     [] {
         return QStringList{program(QStringLiteral("Quillon.xml"))};
     }},
    {"Ethernet_Update.xml",
     [] {
         XmlDocument doc;
         Compile_XML_Parameter(doc, QStringLiteral("127.0.0.1"), UpdateChoice{});
     },
     [] {
         return QStringList{program(kJobFileName)};
     }},
};

// Saves `file` expecting a QuillonError that names its first file and holds `cause`; every file
// it writes keeps its old bytes and no temporary file is left beside them.
void expectRefusedAndWhole(const SavedFile& file, const QString& cause,
                           const std::function<void()>& save) {
    QList<QByteArray> old;
    for (const QString& path : file.files())
        old.append(readFile(path));
    constexpr auto kAll = QDir::Files | QDir::Hidden | QDir::System;
    const QStringList before = QDir(State().Path_Program).entryList(kAll);
    const QStringList beforeBin = QDir(project(QStringLiteral("bin"))).entryList(kAll);
    try {
        save();
        ADD_FAILURE() << "saving reported nothing";
    } catch (const QuillonError& error) {
        EXPECT_TRUE(error.text().contains(cause)) << error.text().toStdString();
        EXPECT_TRUE(error.text().contains(file.files().first())) << error.text().toStdString();
    }
    for (qsizetype i = 0; i < old.size(); ++i) {
        EXPECT_FALSE(old[i].isEmpty());
        EXPECT_EQ(readFile(file.files()[i]), old[i]) << file.files()[i].toStdString();
    }
    EXPECT_EQ(QDir(State().Path_Program).entryList(kAll), before);
    EXPECT_EQ(QDir(project(QStringLiteral("bin"))).entryList(kAll), beforeBin);
}

// A tmpfs of 64 KiB mounted on a folder in a mount namespace of this thread's own, so that no
// other process sees it; unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(QFile::encodeName(folder)) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_ =
                QStringLiteral("unshare(CLONE_NEWNS): ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        // Private first: a mount in a namespace whose mounts are shared would reach the host.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("quillon-test", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k") != 0) {
            why_ = QStringLiteral("mount: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Makes the disk read-only for everyone, root included.
    bool makeReadOnly() {
        return ::mount(nullptr, folder_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    const QString& why() const { return why_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString why_;
};

// Fills the disk holding `path` with one file until a write fails; removes it at the end.
class DiskFiller {
public:
    explicit DiskFiller(const QString& path) : path_(QFile::encodeName(path)) {
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        full_ = errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
    }
    ~DiskFiller() { ::unlink(path_.constData()); }
    bool full() const { return full_; }

private:
    QByteArray path_;
    bool full_ = false;
};

// Lowers this process's file size limit for its lifetime; a write past it fails with EFBIG
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace

TEST(SavedFiles, AFullDiskLeavesTheOldFileWholeAndSaysWhy) {
    QTemporaryDir mountPoint;
    const SmallDisk disk(mountPoint.path());
    if (!disk.mounted()) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            FAIL() << "cannot mount a tmpfs in a mount namespace: " << disk.why().toStdString();
        GTEST_SKIP() << "a tmpfs in a mount namespace of its own needs root ("
                     << disk.why().toStdString() << "); with CI=true this fails";
    }
    for (const SavedFile& file : kSavedFiles) {
        SCOPED_TRACE(file.name);
        const ProjectFolder folder(QStringLiteral("Plant 1"), mountPoint.path());
        kSavedFiles[0].save(); // a parameter file makes the full 26-byte bank list
        file.save();
        const DiskFiller filler(mountPoint.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.full());
        expectRefusedAndWhole(file, QStringLiteral("No space left on device"), file.save);
    }
}

TEST(SavedFiles, AWritePastTheFileSizeLimitLeavesTheOldFileWhole) {
    for (const SavedFile& file : kSavedFiles) {
        SCOPED_TRACE(file.name);
        const ProjectFolder folder;
        kSavedFiles[0].save();
        file.save();
        // Smaller than the smallest file, the 26-byte bank list.
        expectRefusedAndWhole(file, QString::fromLocal8Bit(strerror(EFBIG)), [&file] {
            const FileSizeLimit limit(16);
            file.save();
        });
    }
}

// The bank files are a pair: when the second cannot be written, the first keeps its old bytes too.
TEST(SavedFiles, TheBankPairIsReplacedWholeOrNotAtAll) {
    const ProjectFolder folder;
    kSavedFiles[0].save();
    folder.write(QStringLiteral("bin/bank.bin"), "old list");
    folder.write(QStringLiteral("bin/bank_k.bin"), "old image");
    try {
        const FileSizeLimit limit(1024); // room for bank.bin, not for the 2048 bytes of bank_k.bin
        Build_Bank_Data();
        Save_Bank_Files();
        ADD_FAILURE() << "saving reported nothing";
    } catch (const QuillonError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("bank_k.bin")))
            << error.text().toStdString();
    }
    EXPECT_EQ(folder.read(QStringLiteral("bin/bank.bin")), QByteArray("old list"));
    EXPECT_EQ(folder.read(QStringLiteral("bin/bank_k.bin")), QByteArray("old image"));
    EXPECT_EQ(QDir(folder.path(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("bank.bin"), QStringLiteral("bank_k.bin")}));
}

// Another user of the folder flips bin/bank.bin between a file and a link to a file outside,
// as fast as it can, while the bank list is saved again and again: the link is checked and the
// write goes to the checked place, so the outside file is never written.
TEST(SavedFiles, ALinkFlippedDuringSavesNeverLeadsAWriteOutside) {
    const ProjectFolder folder;
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("victim");
    }
    const QByteArray bank = QFile::encodeName(folder.path(QStringLiteral("bin/bank.bin")));
    const QByteArray link = QFile::encodeName(folder.path(QStringLiteral("bin/flip-link")));
    const QByteArray file = QFile::encodeName(folder.path(QStringLiteral("bin/flip-file")));
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop) {
            ::symlink(QFile::encodeName(victim).constData(), link.constData());
            ::rename(link.constData(), bank.constData());
            ::close(::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ::rename(file.constData(), bank.constData());
        }
    });
    int written = 0;
    for (int save = 0; save < 200; ++save) {
        try {
            Write_File_Atomically(QString::fromLocal8Bit(bank), "new list", folder.project());
            ++written;
        } catch (const QuillonError&) {
            // refused: the link was in place when it was checked
        }
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(readFile(victim), QByteArray("victim"));
    EXPECT_GT(written, 0);
}

TEST(SavedFiles, NoWriteFollowsALinkOutOfItsFolder) {
    const struct {
        const char* file; // which save
        const char* link; // below the program folder
        bool folder;      // the link names the outside folder instead of a file in it
    } cases[] = {
        {"ParGen.xml", "PROJECTS/Plant 1/ParGen.xml", false},
        {"bank files", "PROJECTS/Plant 1/bin", true},
        // Found by the lookup that ignores case, though no bank.bin exists.
        {"bank files", "PROJECTS/Plant 1/bin/BANK.BIN", false},
        {"Quillon.xml", "Quillon.xml", false},
        {"Ethernet_Update.xml", "Ethernet_Update.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const ProjectFolder folder;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("bank.bin"));
        QFile victim(outside);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        victim.close();

        const QString link = program(QString::fromUtf8(c.link));
        QDir(link).removeRecursively();
        ASSERT_TRUE(QFile::link(c.folder ? elsewhere.path() : outside, link));
        const SavedFile& file =
            *std::find_if(std::begin(kSavedFiles), std::end(kSavedFiles),
                          [&c](const SavedFile& f) { return std::strcmp(f.name, c.file) == 0; });
        try {
            file.save();
            ADD_FAILURE() << "wrote through the link";
        } catch (const QuillonError& error) {
            EXPECT_TRUE(error.text().contains(link + QStringLiteral(" is a symbolic link")))
                << error.text().toStdString();
        }
        EXPECT_EQ(readFile(outside), QByteArray("precious"));
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"bank.bin"});
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

TEST(SavedFiles, ALinkInsideItsFolderIsFollowed) {
    const ProjectFolder folder;
    // ParGen.xml names a file beside it; bank.bin one in the configuration folder above bin.
    folder.write(QStringLiteral("Real.xml"), "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("Real.xml"), folder.path(QStringLiteral("ParGen.xml"))));
    folder.write(QStringLiteral("list.bin"), "old");
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../list.bin"), folder.path(QStringLiteral("bin/bank.bin"))));

    kSavedFiles[0].save();
    kSavedFiles[1].save();

    EXPECT_TRUE(QFileInfo(folder.path(QStringLiteral("ParGen.xml"))).isSymLink());
    EXPECT_TRUE(folder.read(QStringLiteral("Real.xml")).startsWith("<Par_Gen>"));
    EXPECT_TRUE(QFileInfo(folder.path(QStringLiteral("bin/bank.bin"))).isSymLink());
    EXPECT_EQ(folder.read(QStringLiteral("list.bin")), Bank_List_Bytes());
}

// An installed configurator whose data folder is read-only (a read-only tmpfs here, which stops
// root too) cannot make PROJECTS: New Configuration says that permission is denied and names the
// folder, instead of calling the name not valid.
TEST(SavedFiles, ANewConfigurationInAReadOnlyDataFolderIsAMatterOfPermission) {
    QTemporaryDir mountPoint;
    SmallDisk disk(mountPoint.path());
    if (!disk.mounted()) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            FAIL() << "cannot mount a tmpfs in a mount namespace: " << disk.why().toStdString();
        GTEST_SKIP() << "a tmpfs in a mount namespace of its own needs root ("
                     << disk.why().toStdString() << "); with CI=true this fails";
    }
    ASSERT_TRUE(disk.makeReadOnly());
    QTemporaryDir program;
    QFile marker(program.filePath(QStringLiteral("installed")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    Reset_State();
    Set_Program_Folder(program.path(), {mountPoint.filePath(QStringLiteral("config/quillon")),
                                        mountPoint.filePath(QStringLiteral("data/quillon"))});
    Create_Program_Folders();
    EXPECT_EQ(Create_Configuration(QStringLiteral("Plant 2")),
              NewConfigurationResult::NotPermitted);
    EXPECT_EQ(Not_Permitted_Text(),
              QStringLiteral("The configuration cannot be created: permission denied. The folder "
                             "%1 is read-only for this user.")
                  .arg(mountPoint.path()));
}
