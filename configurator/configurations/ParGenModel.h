#pragma once

#include <QString>
#include <array>

namespace Quillon {

class ParameterFile;

// What the Set Communication dialog shows: the three list indexes, the gateway box and the
// texts of the edit boxes exactly as typed.
struct ParGenValues {
    int selectDevice = 1; // 0 old hardware (jumper), 1 new hardware (DIP switch)
    std::array<QString, 4> ip;
    std::array<QString, 4> mask;
    bool gatewayEnabled = false;
    std::array<QString, 4> gateway;
    QString port;
    int protocol = 0; // 0 TCP, 1 UDP
    QString nodeId;
    int baud = 2; // 0 125K, 1 250K, 2 500K
    QString bytesIn;
    QString bytesOut;
};

// The dialog's values for a configuration without a parameter file.
ParGenValues ParGen_Defaults();
// The dialog's values from a parameter file: texts unconverted, a missing key its default text;
// a list index that is not an integer, or names no item, takes its default.
ParGenValues ParGen_From_File(const ParameterFile& file);

// The sixteen range checks in order; 0 when all pass, else the message row of the first failure.
int ParGen_First_Error(const ParGenValues& values);

// The twenty texts of the parameter file, in key order.
std::array<QString, 20> ParGen_Texts(const ParGenValues& values);

// Where the three groups, the buttons and the window's bottom lie for the given expanded states.
struct ParGenLayout {
    std::array<int, 3> groupTop;
    std::array<int, 3> groupHeight;
    int buttonTop;
    int clientHeight;
};
inline constexpr int kCollapsedGroupHeight = 26;
ParGenLayout ParGen_Layout(const std::array<bool, 3>& expanded);

} // namespace Quillon
