#include "shell/Settings.h"

#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/XmlDocument.h"

#include <QFile>

namespace Quillon {

namespace {

// The text at root/first/second, or nothing when a step is missing or holds child elements.
std::optional<QString> lookUp(const XmlNode& root, const QString& first, const QString& second) {
    return root.child(first).child(second).text();
}

bool flagAt(const XmlNode& root, const QString& name) {
    return lookUp(root, QStringLiteral("lastinternet"), name) == QStringLiteral("1");
}

void setDefaults(ProgramState& s) {
    s.Name_Project.clear();
    s.Path_Project.clear();
    s.Last_IP_Address = kDefaultIpAddress;
    s.Name_Language = kDefaultLanguage;
    s.En_Internet = s.En_Update = s.En_Jump_Field_Tables = s.En_Double_Click_Auto_Size = false;
}

void addValue(XmlNode& root, const QString& group, const QString& name, const QString& value) {
    root.addElement(group).addElement(name).setText(value);
}

} // namespace

QString Settings_File() {
    return State().Path_Settings + QStringLiteral("/Quillon.xml");
}

void Read_Setting() {
    ProgramState& s = State();
    setDefaults(s);
    if (!QFile::exists(Settings_File()))
        return;
    XmlDocument doc;
    try {
        doc.load(Settings_File());
    } catch (const QuillonError&) {
        return; // treated like a missing file
    }
    const XmlNode root = doc.firstNode();
    s.Name_Project =
        lookUp(root, QStringLiteral("lastproj"), QStringLiteral("projectname")).value_or(QString());
    s.Last_IP_Address = lookUp(root, QStringLiteral("lastipadd"), QStringLiteral("ipaddress"))
                            .value_or(kDefaultIpAddress);
    s.Name_Language = lookUp(root, QStringLiteral("lastlang"), QStringLiteral("language"))
                          .value_or(kDefaultLanguage);
    s.En_Internet = flagAt(root, QStringLiteral("enable_internet"));
    s.En_Update = flagAt(root, QStringLiteral("enable_update"));
    s.En_Jump_Field_Tables = flagAt(root, QStringLiteral("enable_jump_field_tables"));
    s.En_Double_Click_Auto_Size = flagAt(root, QStringLiteral("Double_Click_Auto_Size"));
}

void Save_Setting() {
    const ProgramState& s = State();
    const auto flag = [](bool on) {
        return on ? QStringLiteral("1") : QStringLiteral("0");
    };
    XmlDocument doc;
    XmlNode root = doc.addElement(QStringLiteral("Conf_Settings"));
    addValue(root, QStringLiteral("lastproj"), QStringLiteral("projectname"), s.Name_Project);
    addValue(root, QStringLiteral("lastipadd"), QStringLiteral("ipaddress"), s.Last_IP_Address);
    addValue(root, QStringLiteral("lastlang"), QStringLiteral("language"), s.Name_Language);
    XmlNode internet = root.addElement(QStringLiteral("lastinternet"));
    internet.addElement(QStringLiteral("enable_internet")).setText(flag(s.En_Internet));
    internet.addElement(QStringLiteral("enable_update")).setText(flag(s.En_Update));
    internet.addElement(QStringLiteral("enable_jump_field_tables"))
        .setText(flag(s.En_Jump_Field_Tables));
    internet.addElement(QStringLiteral("Double_Click_Auto_Size"))
        .setText(flag(s.En_Double_Click_Auto_Size));
    doc.save(Settings_File());
}

} // namespace Quillon
