#include "configurations/ParGenModel.h"

#include "configurations/ParameterFile.h"

namespace Quillon {

namespace {

// The last control of each group sets its expanded height: its top + its height + 15.
constexpr std::array<int, 3> kExpandedGroupHeight = {21 + 22 + 15, 222 + 22 + 15, 123 + 21 + 15};
constexpr int kFirstGroupTop = 70;
constexpr int kGroupGap = 6;

QString textOr(const ParameterFile& file, const QString& key) {
    return file.Text(key).value_or(Default_Parameter_Text(key));
}

int indexOr(const ParameterFile& file, const QString& key, int fallback, int itemCount) {
    const int index = file.Integer(key, fallback);
    return index >= 0 && index < itemCount ? index : fallback;
}

int integerOr(const QString& text, int fallback) {
    return Parameter_Integer(text).value_or(fallback);
}

bool inRange(const QString& text, int low, int high) {
    const int value = integerOr(text, -1);
    return value >= low && value <= high;
}

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

ParGenValues ParGen_Defaults() {
    ParGenValues v;
    v.selectDevice = 1;
    v.ip = {key("192"), key("168"), key("0"), key("15")};
    v.mask = {key("255"), key("255"), key("255"), key("0")};
    v.gatewayEnabled = false;
    v.gateway = {key("192"), key("168"), key("0"), key("1")};
    v.port = key("10001");
    v.protocol = 0;
    v.nodeId = key("20");
    v.baud = 2;
    v.bytesIn = v.bytesOut = key("455");
    return v;
}

ParGenValues ParGen_From_File(const ParameterFile& file) {
    ParGenValues v;
    v.selectDevice = indexOr(file, key("Select_Device"), 0, 2);
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        v.ip[i] = textOr(file, key("Eth_IP") + n);
        v.mask[i] = textOr(file, key("Eth_SM") + n);
        v.gateway[i] = textOr(file, key("Eth_GAT") + n);
    }
    v.gatewayEnabled = file.Text(key("Eth_En_Gat")) == key("1");
    v.port = textOr(file, key("Eth_PORT"));
    v.protocol = indexOr(file, key("Eth_PROTO"), 0, 2);
    v.nodeId = textOr(file, key("DeviceNet_ID"));
    v.baud = indexOr(file, key("DeviceNet_Baud"), 2, 3);
    v.bytesIn = textOr(file, key("DeviceNet_NB_IN"));
    v.bytesOut = textOr(file, key("DeviceNet_NB_OUT"));
    return v;
}

int ParGen_First_Error(const ParGenValues& v) {
    for (int i = 0; i < 4; ++i) {
        if (!inRange(v.ip[i], 0, 255))
            return 438 + i;
    }
    for (int i = 0; i < 4; ++i) {
        if (!inRange(v.mask[i], 0, 255))
            return 442 + i;
    }
    for (int i = 0; v.gatewayEnabled && i < 4; ++i) {
        if (!inRange(v.gateway[i], 0, 255))
            return 446 + i;
    }
    if (!inRange(v.port, 0, 65535) || integerOr(v.port, -1) == 10000)
        return 450;
    if (!inRange(v.nodeId, 0, 63))
        return 451;
    if (!inRange(v.bytesIn, 0, 455))
        return 452;
    if (!inRange(v.bytesOut, 0, 455))
        return 453;
    return 0;
}

std::array<QString, 20> ParGen_Texts(const ParGenValues& v) {
    return {QString::number(v.selectDevice),
            v.ip[0],
            v.ip[1],
            v.ip[2],
            v.ip[3],
            v.mask[0],
            v.mask[1],
            v.mask[2],
            v.mask[3],
            v.gatewayEnabled ? key("1") : key("0"),
            v.gateway[0],
            v.gateway[1],
            v.gateway[2],
            v.gateway[3],
            v.port,
            QString::number(v.protocol),
            v.nodeId,
            QString::number(v.baud),
            v.bytesIn,
            v.bytesOut};
}

ParGenLayout ParGen_Layout(const std::array<bool, 3>& expanded) {
    ParGenLayout layout{};
    int top = kFirstGroupTop;
    for (std::size_t g = 0; g < 3; ++g) {
        layout.groupTop[g] = top;
        layout.groupHeight[g] = expanded[g] ? kExpandedGroupHeight[g] : kCollapsedGroupHeight;
        top += layout.groupHeight[g] + kGroupGap;
    }
    const int bottom = layout.groupTop[2] + layout.groupHeight[2];
    layout.buttonTop = bottom + 13;
    layout.clientHeight = bottom + 54;
    return layout;
}

} // namespace Quillon
