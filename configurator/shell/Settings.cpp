#include "shell/Settings.h"

#include "shell/ProgramState.h"
#include "shell/QuillonError.h"
#include "shell/XmlDocument.h"

#include <QFile>

namespace Quillon {

namespace {

const QString kNoText;

// The keys of Quillon.xml in the order written: element group/name, the place in ProgramState and
// the default when the file or the key is missing. A text setting takes the element's text; a
// flag is on for exactly "1" and written as "1" or "0".
struct SettingKey {
    const char* group;
    const char* name;
    QString ProgramState::*text; // null for a flag
    const QString* textDefault;
    bool ProgramState::*flag; // null for a text; a flag's default is off
};

const SettingKey kSettingKeys[] = {
    {"lastproj", "projectname", &ProgramState::Name_Project, &kNoText, nullptr},
    {"lastipadd", "ipaddress", &ProgramState::Last_IP_Address, &kDefaultIpAddress, nullptr},
    {"lastlang", "language", &ProgramState::Name_Language, &kDefaultLanguage, nullptr},
    {"lastinternet", "enable_internet", nullptr, nullptr, &ProgramState::En_Internet},
    {"lastinternet", "enable_update", nullptr, nullptr, &ProgramState::En_Update},
    {"lastinternet", "enable_jump_field_tables", nullptr, nullptr,
     &ProgramState::En_Jump_Field_Tables},
    {"lastinternet", "Double_Click_Auto_Size", nullptr, nullptr,
     &ProgramState::En_Double_Click_Auto_Size},
};

// The text at root/group/name, or nothing when a step is missing or holds child elements.
std::optional<QString> lookUp(const XmlNode& root, const SettingKey& key) {
    return root.child(QLatin1String(key.group)).child(QLatin1String(key.name)).text();
}

void setDefaults(ProgramState& s) {
    s.Path_Project.clear();
    for (const SettingKey& key : kSettingKeys) {
        if (key.text)
            s.*key.text = *key.textDefault;
        else
            s.*key.flag = false;
    }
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
    for (const SettingKey& key : kSettingKeys) {
        const std::optional<QString> text = lookUp(root, key);
        if (key.text)
            s.*key.text = text.value_or(*key.textDefault);
        else
            s.*key.flag = text == QStringLiteral("1");
    }
}

void Save_Setting() {
    const ProgramState& s = State();
    XmlDocument doc;
    XmlNode root = doc.addElement(QStringLiteral("Conf_Settings"));
    XmlNode group;
    const char* groupName = nullptr;
    for (const SettingKey& key : kSettingKeys) {
        if (!groupName || qstrcmp(groupName, key.group) != 0) {
            group = root.addElement(QLatin1String(key.group));
            groupName = key.group;
        }
        const QString text =
            key.text ? s.*key.text : (s.*key.flag ? QStringLiteral("1") : QStringLiteral("0"));
        group.addElement(QLatin1String(key.name)).setText(text);
    }
    doc.save(Settings_File());
}

} // namespace Quillon
