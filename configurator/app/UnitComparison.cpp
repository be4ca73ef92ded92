#include "app/UnitComparison.h"

#include "BankFormat.h"
#include "ExitCodes.h"
#include "ParameterLayout.h"
#include "app/BankValues.h"
#include "app/ImportBankCommand.h"
#include "configurations/ConfigurationFolders.h"
#include "configurations/ParameterFile.h"
#include "language/LangTable.h"
#include "shell/FolderNames.h"
#include "shell/ProgramState.h"
#include "shell/TextHelpers.h"

#include <QDir>
#include <algorithm>
#include <functional>

namespace Quillon {

namespace {

const QString kSelectDevice = QStringLiteral("Select_Device");
const QString kGatewayTick =
    QString::fromLatin1(kGatewayTickKey.data(), static_cast<qsizetype>(kGatewayTickKey.size()));

QStringList keysOf(const char* prefix, int count = 4) {
    QStringList keys;
    for (int i = 1; i <= count; ++i)
        keys.append(QString::fromLatin1(prefix) + QString::number(i));
    return keys;
}

// The rows in the order of the Set Communication dialog, each with its caption's row.
struct RowDefinition {
    int captionRow;
    QStringList keys;
};

const QList<RowDefinition>& rowDefinitions() {
    static const QList<RowDefinition> rows = {
        {455, {kSelectDevice}},
        {405, keysOf("Eth_IP")},
        {406, keysOf("Eth_SM")},
        {407, QStringList{kGatewayTick} + keysOf("Eth_GAT")},
        {408, {QStringLiteral("Eth_PORT")}},
        {409, {QStringLiteral("Eth_PROTO")}},
        {411, {QStringLiteral("DeviceNet_ID")}},
        {412, {QStringLiteral("DeviceNet_Baud")}},
        {413, {QStringLiteral("DeviceNet_NB_IN")}},
        {414, {QStringLiteral("DeviceNet_NB_OUT")}},
    };
    return rows;
}

bool sameValue(const QString& a, const QString& b) {
    const std::optional<std::int32_t> x = Parse_Integer(a);
    const std::optional<std::int32_t> y = Parse_Integer(b);
    return x && y ? *x == *y : a == b;
}

// A list's value by its item text, a tick as a box; other values as they are.
QString shownValue(const QString& key, const QString& text) {
    const ParameterRow& row = *Find_Parameter(key);
    if (row.control == DialogControl::Tick)
        return text == QStringLiteral("1") ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
    if (row.control == DialogControl::List) {
        const std::optional<std::int32_t> index = Parse_Integer(text);
        if (index && *index >= 0 && static_cast<std::size_t>(*index) < row.items.size())
            return QString::fromUtf8(row.items[static_cast<std::size_t>(*index)].shown());
    }
    return text;
}

// The values of `keys` that `value` gives, an address whole: "192.168.0.15"; "☑ 192.168.0.1" for
// the gateway. Keys without a value are left out; so is an address that is not whole.
QString rowText(const QStringList& keys,
                const std::function<std::optional<QString>(const QString&)>& value) {
    QStringList parts;
    QStringList address;
    for (const QString& key : keys) {
        const std::optional<QString> text = value(key);
        const bool addressByte = key.back().isDigit() && keys.size() > 1;
        if (addressByte) {
            if (text)
                address.append(*text);
        } else if (text) {
            parts.append(shownValue(key, *text));
        }
    }
    if (address.size() == 4)
        parts.append(address.join(QLatin1Char('.')));
    return parts.join(QLatin1Char(' '));
}

} // namespace

QMap<QString, QString> Unit_Held_Values(const UnitReading& reading) {
    QMap<QString, QString> held;
    for (const auto& [key, value] : reading.values) {
        if (key != kSelectDevice && Find_Parameter(key))
            held.insert(key, value);
    }
    if (reading.hardware != Hardware_Old && !held.contains(kGatewayTick)) {
        const bool gateway = held.contains(QStringLiteral("Eth_GAT1"));
        held.insert(kGatewayTick, gateway ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return held;
}

QList<ComparisonRow> Compare_Unit(const QMap<QString, QString>& held, const ParameterTexts& shown) {
    QList<ComparisonRow> rows;
    for (const RowDefinition& definition : rowDefinitions()) {
        ComparisonRow row;
        row.captionRow = definition.captionRow;
        row.keys = definition.keys;
        for (const QString& key : definition.keys) {
            if (!held.contains(key))
                continue;
            row.stored = true;
            row.differs = row.differs || !sameValue(held.value(key), shown.Text(key));
        }
        row.unit = rowText(definition.keys, [&held](const QString& key) -> std::optional<QString> {
            if (!held.contains(key))
                return std::nullopt;
            return held.value(key);
        });
        row.configuration =
            rowText(definition.keys, [&shown](const QString& key) -> std::optional<QString> {
                return shown.Text(key);
            });
        rows.append(row);
    }
    return rows;
}

int Count_Differences(const QList<ComparisonRow>& rows) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                          [](const ComparisonRow& row) { return row.differs; }));
}

QString Comparison_Summary(int differences) {
    if (differences == 0)
        return Lang(711);
    if (differences == 1)
        return Lang(713);
    return Lang(712).arg(differences);
}

ParameterTexts Open_Configuration_Texts() {
    return Read_Folder_Values(State().Path_Project).shown;
}

void Take_Unit_Values(const QMap<QString, QString>& held) {
    FolderValues folder = Read_Folder_Values(State().Path_Project);
    QList<QPair<QString, QString>> settings;
    for (auto it = held.begin(); it != held.end(); ++it)
        settings.append({it.key(), it.value()});
    Apply_Settings(folder, settings);
    Write_Parameter_File(folder.shown);
}

QString Save_Unit_As_Configuration(const QString& name, const UnitReading& reading) {
    if (name.isEmpty())
        throw CommandFailure{kExitUsage, Lang(107)};
    if (!Is_Plain_Folder_Name(name))
        throw CommandFailure{kExitUsage, Lang(105)};
    if (Search_Open_Conf(Load_Existing_Configuration(), name) >= 0)
        throw CommandFailure{kExitFile, Lang(106)};
    // The bank the unit holds, as its lines give it: --import-bank's rules then fill in what
    // such a bank does not hold.
    DecodedBank bank;
    bank.kind = reading.hardware == Hardware_Old ? BankKind::List : BankKind::Image;
    for (const auto& [key, value] : reading.values) {
        if (key != kSelectDevice && Find_Parameter(key))
            bank.parameters.push_back({key.toStdString(), value.toStdString()});
    }
    const std::vector<std::string> texts = Parameter_File_Texts(bank);
    ParameterTexts imported;
    for (std::size_t i = 0; i < texts.size(); ++i)
        imported.Set(QLatin1String(kParameterTable[i].key), QString::fromStdString(texts[i]));
    const QString folder = State().Path_Projects + QLatin1Char('/') + name;
    return Import_Texts(QStringLiteral("the unit"), imported, folder, false);
}

} // namespace Quillon
