/*
 * Checks that the settings pass unchanged between the process-wide State() and the settings file,
 * and that an unusable file falls back to the defaults. A test either puts bytes on disk and calls
 * Read_Setting, or fills the state and calls Save_Setting, then compares the other side. The
 * fixture resets the state and points the program folder at a temporary folder first, because both
 * calls take their values and their path from this shared state. Stale values are planted before
 * some reads to show that the read really overwrites them.
 */
#include "shell/Settings.h"
#include "shell/ProgramState.h"
#include "shell/QuillonError.h"

#include "support/MalformedXml.h"
#include "support/QtPrinters.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Quillon;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // The state outlives a single test, so it is cleared before each one. The folder is set after
    // the reset, so that a reset cannot undo it.
    void SetUp() override {
        Reset_State();
        Set_Program_Folder(dir.path());
    }

    // WriteOnly truncates, so a second call replaces the file of the first. The bytes reach the
    // disk when `file` is destroyed on return, before the test reads them. A failing ASSERT leaves
    // this helper only, not the test that called it.
    void writeSettings(const QByteArray& bytes) {
        QFile file(Settings_File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file and an empty one both give an empty array, so a comparison with real content
    // fails for either.
    QByteArray readSettings() {
        QFile file(Settings_File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// Compared byte for byte: element order, the self-closed empty project name and the absence of
// line breaks all count.
const QByteArray kDefaultsFile =
    "<Conf_Settings><lastproj><projectname/></lastproj><lastipadd><ipaddress>192.168.0.88"
    "</ipaddress></lastipadd><lastlang><language>English</language></lastlang><lastinternet>"
    "<enable_internet>0</enable_internet><enable_update>0</enable_update>"
    "<enable_jump_field_tables>0</enable_jump_field_tables><Double_Click_Auto_Size>0"
    "</Double_Click_Auto_Size></lastinternet></Conf_Settings>";

} // namespace

TEST_F(SettingsTest, MissingFileGivesDefaultsAndSavingThemWritesTheFullFile) {
    State().Last_IP_Address = QStringLiteral("stale");
    Read_Setting();
    EXPECT_EQ(State().Name_Project, QString());
    EXPECT_EQ(State().Last_IP_Address, QStringLiteral("192.168.0.88"));
    EXPECT_EQ(State().Name_Language, QStringLiteral("English"));
    EXPECT_FALSE(State().En_Internet || State().En_Update || State().En_Jump_Field_Tables ||
                 State().En_Double_Click_Auto_Size);
    Save_Setting();
    EXPECT_EQ(readSettings(), kDefaultsFile);
}

TEST_F(SettingsTest, RoundTripKeepsValuesThatXmlMustEscape) {
    // A reference, so the checks below see what Read_Setting stored after the reset.
    ProgramState& s = State();
    s.Name_Project = QStringLiteral("A&B <Plant> \u00fc");
    s.Last_IP_Address = QStringLiteral("10.0.0.1");
    s.Name_Language = QStringLiteral("Deutsch");
    s.En_Internet = true;
    s.En_Double_Click_Auto_Size = true;
    Save_Setting();
    EXPECT_FALSE(readSettings().contains('\n'));
    // Without this reset the checks would pass on the values still in memory, even if the read did
    // nothing.
    Reset_State();
    Set_Program_Folder(dir.path());
    Read_Setting();
    EXPECT_EQ(s.Name_Project, QStringLiteral("A&B <Plant> \u00fc"));
    EXPECT_EQ(s.Last_IP_Address, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(s.Name_Language, QStringLiteral("Deutsch"));
    EXPECT_TRUE(s.En_Internet);
    EXPECT_FALSE(s.En_Update);
    EXPECT_FALSE(s.En_Jump_Field_Tables);
    EXPECT_TRUE(s.En_Double_Click_Auto_Size);
}

TEST_F(SettingsTest, EachValueIsLookedUpOnItsOwn) {
    // The root is called Any on purpose: its name is not checked.
    writeSettings("<Any><lastproj><projectname>P</projectname></lastproj>"
                  "<lastipadd><ipaddress></ipaddress></lastipadd>"
                  "<lastlang><language><x/></language></lastlang>"
                  "<enable_jump_field_tables>1</enable_jump_field_tables></Any>");
    Read_Setting();
    EXPECT_EQ(State().Name_Project, QStringLiteral("P"));
    EXPECT_EQ(State().Last_IP_Address, QString()); // present but empty: not the default
    EXPECT_EQ(State().Name_Language, QStringLiteral("English")); // holds an element
    EXPECT_FALSE(State().En_Jump_Field_Tables);                  // not under lastinternet
}

TEST_F(SettingsTest, FlagIsOnOnlyForExactlyOne) {
    // The first case turns the flag on and the next must turn it off again, so a read that merely
    // left the old value alone would fail.
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"", false}};
    for (const auto& c : cases) {
        writeSettings(QByteArray("<Conf_Settings><lastinternet><enable_update>") + c.text +
                      "</enable_update></lastinternet></Conf_Settings>");
        Read_Setting();
        EXPECT_EQ(State().En_Update, c.on) << c.text;
    }
}

TEST_F(SettingsTest, DeclarationOrCommentFirstOrMalformedGivesDefaults) {
    // The first two are well-formed, but something other than the root element stands first. The
    // third lacks its closing root tag.
    const QByteArray files[] = {
        "<?xml version=\"1.0\"?><Conf_Settings><lastproj><projectname>P</projectname>"
        "</lastproj></Conf_Settings>",
        "<!-- c --><Conf_Settings><lastproj><projectname>P</projectname></lastproj>"
        "</Conf_Settings>",
        "<Conf_Settings><lastproj><projectname>P</projectname></lastproj>",
    };
    for (const QByteArray& file : files) {
        writeSettings(file);
        State().Name_Project = QStringLiteral("stale");
        Read_Setting();
        EXPECT_EQ(State().Name_Project, QString()) << file.constData();
        EXPECT_EQ(State().Last_IP_Address, QStringLiteral("192.168.0.88"));
    }
    // Every kind of malformed file is treated like a missing one, whatever it holds.
    for (const QuillonTest::MalformedXml& c : QuillonTest::Malformed_Xml(
             "Conf_Settings",
             "<lastproj><projectname>P</projectname></lastproj>"
             "<lastipadd><ipaddress>10.0.0.1</ipaddress></lastipadd>"
             "<lastinternet><enable_internet>1</enable_internet></lastinternet>")) {
        // The values inside differ from the defaults, so a partly accepted file would show up in
        // the checks below.
        writeSettings(c.bytes);
        State().Name_Project = QStringLiteral("stale");
        Read_Setting();
        EXPECT_EQ(State().Name_Project, QString()) << c.kind;
        EXPECT_EQ(State().Last_IP_Address, QStringLiteral("192.168.0.88")) << c.kind;
        EXPECT_FALSE(State().En_Internet) << c.kind;
    }
}

TEST_F(SettingsTest, WriteFailureRaises) {
    // filePath only builds the name. The folder is never created, so the file cannot be opened for
    // writing.
    Set_Program_Folder(dir.filePath(QStringLiteral("missing")));
    EXPECT_THROW(Save_Setting(), QuillonError);
}
