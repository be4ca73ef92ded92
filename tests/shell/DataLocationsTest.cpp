/*
 * Builds a throwaway program folder and a pretend home folder in a temporary directory, then
 * checks which paths the program derives from them. An empty file named installed in the program
 * folder switches the result from portable to installed mode. Most tests follow one order: marker
 * first, then Set_Program_Folder, which fills the shared State, then Create_Program_Folders, which
 * makes folders from those paths. The environment test works apart from that and checks
 * User_Folders alone.
 */
#include "shell/DataLocations.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"

#include "support/QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

// State is global to the process, so each test starts by resetting it, and each gets its own
// temporary folder.
class DataLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset_State();
        // Only the program folder is made here. The home folder stays missing, so a test can tell
        // whether the program created it.
        QDir(dir.path()).mkdir(QStringLiteral("program"));
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Makes an empty file, as only its presence matters. The parent folder must already exist,
    // because opening a QFile creates no folders. A failed ASSERT leaves this helper only, and the
    // test carries on.
    void touch(const QString& relative) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // These folders are passed in explicitly, which keeps the tests away from the real home folder
    // of whoever runs them.
    UserFolders user() const {
        return {path(QStringLiteral("home/.config/quillon")),
                path(QStringLiteral("home/.local/share/quillon"))};
    }

    // Deletes the whole tree when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(DataLocationsTest, AWritableProgramFolderKeepsEverythingInside) {
    // The trailing slash is deliberate: the expected folder has none, so paths built by appending
    // a slash and a name do not get two.
    const DataLocations where = Choose_Data_Locations(path(QStringLiteral("program/")), user());
    EXPECT_EQ(where.mode, DataMode::Portable);
    EXPECT_EQ(where.programFolder, path(QStringLiteral("program")));
    EXPECT_EQ(where.settingsFolder, where.programFolder);
    EXPECT_EQ(where.dataFolder, where.programFolder);
    EXPECT_EQ(where.installedMaster, QString());

    Set_Program_Folder(path(QStringLiteral("program")), user());
    Create_Program_Folders();
    for (const char* folder : {"program/MASTER", "program/PROJECTS", "program/LANGUAGE"})
        EXPECT_TRUE(QDir(path(QString::fromLatin1(folder))).exists()) << folder;
    EXPECT_EQ(Settings_File(), path(QStringLiteral("program/Quillon.xml")));
    // In portable mode the user folders are passed in but must not be created.
    EXPECT_FALSE(QDir(path(QStringLiteral("home"))).exists());
}

// Root may write into a system folder, so the marker alone decides there.
TEST_F(DataLocationsTest, TheInstalledMarkerSendsTheDataToTheUsersFolders) {
    touch(QStringLiteral("program/installed"));
    Set_Program_Folder(path(QStringLiteral("program")), user());
    Create_Program_Folders();
    const ProgramState& s = State();
    EXPECT_EQ(s.Data_Mode, DataMode::Installed);
    EXPECT_EQ(s.Path_Program, path(QStringLiteral("program")));
    EXPECT_EQ(s.Path_Language, path(QStringLiteral("program/LANGUAGE")));
    EXPECT_EQ(s.Path_Settings, user().config);
    EXPECT_EQ(s.Path_Data, user().data);
    EXPECT_EQ(s.Path_Master, user().data + QStringLiteral("/MASTER"));
    EXPECT_EQ(s.Path_Projects, user().data + QStringLiteral("/PROJECTS"));
    // The path is set although this test makes no MASTER there, so it may name a folder that does
    // not exist.
    EXPECT_EQ(s.Path_Installed_Master, path(QStringLiteral("program/MASTER")));
    EXPECT_EQ(Settings_File(), user().config + QStringLiteral("/Quillon.xml"));
    // The user's folders are made with every missing level; nothing is made in the program folder.
    for (const QString& folder : {user().config, s.Path_Master, s.Path_Projects})
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    // The marker must be the only entry left, which shows that neither MASTER nor LANGUAGE was
    // made beside it.
    EXPECT_EQ(
        QDir(path(QStringLiteral("program"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("installed")});
}

// Absolute values are taken; a relative one (or none) means the default below the home folder.
TEST_F(DataLocationsTest, UserFoldersFollowTheXdgVariablesWhenAbsolute) {
    // The environment belongs to the whole process, so the old values are kept and put back after
    // the loop. The loop uses EXPECT rather than ASSERT, so a failing case still reaches those
    // last lines.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QString home = QDir::homePath();
    const struct {
        QString value;
        QString configFolder, dataFolder;
    } cases[] = {
        {path(QStringLiteral("x")), path(QStringLiteral("x/quillon")),
         path(QStringLiteral("x/quillon"))},
        {QStringLiteral("relative/x"), home + QStringLiteral("/.config/quillon"),
         home + QStringLiteral("/.local/share/quillon")},
        {QStringLiteral("."), home + QStringLiteral("/.config/quillon"),
         home + QStringLiteral("/.local/share/quillon")},
        {QString(), home + QStringLiteral("/.config/quillon"),
         home + QStringLiteral("/.local/share/quillon")},
    };
    for (const auto& c : cases) {
        // Both variables get the same value, so the absolute case expects one folder, x/quillon,
        // for settings and data alike. A null QString becomes an empty value here.
        qputenv("XDG_CONFIG_HOME", c.value.toUtf8());
        qputenv("XDG_DATA_HOME", c.value.toUtf8());
        const UserFolders folders = User_Folders();
        EXPECT_EQ(folders.config, c.configFolder) << c.value.toStdString();
        EXPECT_EQ(folders.data, c.dataFolder) << c.value.toStdString();
    }
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("XDG_DATA_HOME", data);
}

// What an installed configurator creates in the user's folders is the user's alone.
TEST_F(DataLocationsTest, FoldersMadeForTheUserAreForTheUserAlone) {
    touch(QStringLiteral("program/installed"));
    Set_Program_Folder(path(QStringLiteral("program")), user());
    Create_Program_Folders();
    for (const char* folder : {"home", "home/.config", "home/.config/quillon", "home/.local/share",
                               "home/.local/share/quillon", "home/.local/share/quillon/MASTER",
                               "home/.local/share/quillon/PROJECTS"}) {
        const QFile::Permissions permissions =
            QFileInfo(path(QString::fromLatin1(folder))).permissions();
        // The mask keeps the group and other bits only. Mode 0700 leaves nothing and passes, while
        // 0755 would leave read and execute for both and fail.
        EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                 QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions())
            << folder;
        // Also catches a folder that was never made: its permissions read as empty, which would
        // pass the check above.
        EXPECT_TRUE(permissions & QFile::WriteOwner) << folder;
    }
}

TEST_F(DataLocationsTest, FirmwareIsTakenFromTheUsersMasterFirstThenFromTheInstalledOne) {
    struct Case {
        bool installedMode;
        bool inUserMaster;
        bool inInstalledMaster;
        const char* expected; // below the temporary folder
    };
    // With no firmware file anywhere, the answer is still a path: the user's MASTER in installed
    // mode, the program's own in portable mode.
    const Case cases[] = {
        {true, true, true, "home/.local/share/quillon/MASTER/sim52816.sim"},
        {true, false, true, "program/MASTER/sim52816.sim"},
        {true, false, false, "home/.local/share/quillon/MASTER/sim52816.sim"},
        {false, false, false, "program/MASTER/sim52816.sim"},
    };
    for (const Case& c : cases) {
        // Both trees are wiped for each case, otherwise a marker or firmware file from the case
        // before would decide the next one.
        QDir(path(QStringLiteral("program"))).removeRecursively();
        QDir(path(QStringLiteral("home"))).removeRecursively();
        // Installed mode makes nothing in the program folder, so MASTER has to be made here for
        // the installed copy to have a place.
        QDir(dir.path()).mkpath(QStringLiteral("program/MASTER"));
        if (c.installedMode)
            touch(QStringLiteral("program/installed"));
        // Must come after the marker is in place, since the mode is chosen from it.
        Set_Program_Folder(path(QStringLiteral("program")), user());
        Create_Program_Folders();
        // Only possible after Create_Program_Folders, which makes the user's MASTER folder.
        if (c.inUserMaster)
            touch(QStringLiteral("home/.local/share/quillon/MASTER/sim52816.sim"));
        if (c.inInstalledMaster)
            touch(QStringLiteral("program/MASTER/sim52816.sim"));
        EXPECT_EQ(Firmware_File(QStringLiteral("sim52816.sim")),
                  path(QString::fromLatin1(c.expected)))
            << c.installedMode << c.inUserMaster << c.inInstalledMaster;
    }
}
