// The comparison of a unit's values with a configuration's: what the unit holds, which rows
// differ, and how they are shown.
#include "app/UnitComparison.h"
#include "configurations/ParGenModel.h"
#include "language/LangTable.h"

#include <gtest/gtest.h>

using namespace Quillon;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// The lines --show-config prints for the dialog's defaults with `changes`, the gateway keys left
// out when `withGateway` is false (an image with the gateway off).
Pairs lines(const Pairs& changes, bool withGateway = true, bool withProtocol = true) {
    ParameterTexts texts = ParGen_Defaults();
    for (const auto& [key, text] : changes)
        texts.Set(key, text);
    Pairs result;
    for (const ParameterRow& row : kParameterTable) {
        const QString key = QLatin1String(row.key);
        if (key == QStringLiteral("Select_Device") ||
            (!withGateway && key.startsWith(QStringLiteral("Eth_GAT"))) ||
            (!withGateway && key == QStringLiteral("Eth_En_Gat")) ||
            (!withProtocol && key == QStringLiteral("Eth_PROTO")))
            continue;
        result.append({key, texts.Text(key)});
    }
    return result;
}

UnitReading readingOf(int hardware, const Pairs& values) {
    return UnitReading{hardware, {}, values, std::nullopt};
}

const ComparisonRow& rowOf(const QList<ComparisonRow>& rows, int captionRow) {
    for (const ComparisonRow& row : rows) {
        if (row.captionRow == captionRow)
            return row;
    }
    throw std::logic_error("no such row");
}

TEST(UnitComparison, ShowsListsByTheirItemsAndAddressesWhole) {
    Load_Default_Lang();
    const UnitReading reading =
        readingOf(Hardware_Old, lines({{QStringLiteral("DeviceNet_Baud"), QStringLiteral("0")},
                                       {QStringLiteral("Eth_PROTO"), QStringLiteral("1")}}));
    const QList<ComparisonRow> rows = Compare_Unit(Unit_Held_Values(reading), ParGen_Defaults());
    EXPECT_EQ(rowOf(rows, 412).unit, QStringLiteral("125K"));
    EXPECT_EQ(rowOf(rows, 412).configuration, QStringLiteral("500K"));
    EXPECT_EQ(rowOf(rows, 409).unit, QStringLiteral("UDP"));
    EXPECT_EQ(rowOf(rows, 405).unit, QStringLiteral("192.168.0.15"));
    EXPECT_EQ(rowOf(rows, 406).configuration, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(rowOf(rows, 407).unit, QStringLiteral("\u2610 192.168.0.1"));
    EXPECT_EQ(rowOf(rows, 455).configuration, QStringLiteral("New Hardware (with Dip-Switch)"));
    EXPECT_FALSE(rowOf(rows, 455).stored);
    EXPECT_EQ(Count_Differences(rows), 2);
    EXPECT_EQ(Comparison_Summary(Count_Differences(rows)), QStringLiteral("2 values differ"));
}

// What the unit does not hold never differs, and a number is a number however it is written.
TEST(UnitComparison, CountsOnlyWhatTheUnitHolds) {
    Load_Default_Lang();
    ParameterTexts configuration = ParGen_Defaults();
    configuration.Set(QStringLiteral("Eth_PROTO"), QStringLiteral("1"));
    configuration.Set(QStringLiteral("Select_Device"), QStringLiteral("0"));
    configuration.Set(QStringLiteral("Eth_PORT"), QStringLiteral("010001"));
    const struct {
        const char* name;
        UnitReading reading;
        int differences;
    } cases[] = {
        // An image holds no protocol; with the gateway off, none of its four bytes either.
        {"imageGatewayOff", readingOf(Hardware_New, lines({}, false, false)), 0},
        {"imageGatewayOn",
         readingOf(Hardware_New,
                   lines({{QStringLiteral("Eth_En_Gat"), QStringLiteral("1")}}, true, false)),
         1},
        {"listGatewayBytesWhileOff",
         readingOf(Hardware_Old, lines({{QStringLiteral("Eth_GAT2"), QStringLiteral("1")},
                                        {QStringLiteral("Eth_PROTO"), QStringLiteral("1")}})),
         1},
        {"selectDeviceIgnored",
         readingOf(Hardware_Old, Pairs{{QStringLiteral("Select_Device"), QStringLiteral("1")}}), 0},
        {"unknownKeyIgnored",
         readingOf(Hardware_Old, Pairs{{QStringLiteral("Eth_Other"), QStringLiteral("3")}}), 0},
    };
    for (const auto& c : cases) {
        const QList<ComparisonRow> rows = Compare_Unit(Unit_Held_Values(c.reading), configuration);
        EXPECT_EQ(Count_Differences(rows), c.differences) << c.name;
        EXPECT_FALSE(rowOf(rows, 455).stored) << c.name;
    }
}

// The new hardware's image tells the gateway tick by the gateway it holds.
TEST(UnitComparison, AnImageImpliesItsGatewayTick) {
    const auto held = [](const Pairs& values) {
        return Unit_Held_Values(readingOf(Hardware_New, values))
            .value(QStringLiteral("Eth_En_Gat"));
    };
    EXPECT_EQ(held(lines({}, false, false)), QStringLiteral("0"));
    EXPECT_EQ(held(Pairs{{QStringLiteral("Eth_IP1"), QStringLiteral("10")},
                         {QStringLiteral("Eth_GAT1"), QStringLiteral("10")}}),
              QStringLiteral("1"));
    // A line that gives the tick wins.
    EXPECT_EQ(held(Pairs{{QStringLiteral("Eth_En_Gat"), QStringLiteral("0")},
                         {QStringLiteral("Eth_GAT1"), QStringLiteral("10")}}),
              QStringLiteral("0"));
    EXPECT_FALSE(
        Unit_Held_Values(readingOf(Hardware_Old, Pairs{})).contains(QStringLiteral("Eth_En_Gat")));
}

TEST(UnitComparison, SummaryWords) {
    Load_Default_Lang();
    EXPECT_EQ(Comparison_Summary(0), QStringLiteral("The unit matches this configuration"));
    EXPECT_EQ(Comparison_Summary(1), QStringLiteral("1 value differs"));
    EXPECT_EQ(Comparison_Summary(7), QStringLiteral("7 values differ"));
}

} // namespace
