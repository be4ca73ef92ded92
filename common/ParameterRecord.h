#pragma once

#include <array>
#include <cstdint>

namespace Quillon {

// The values the configuration image is built from, with the image's fixed fields. The image
// module keeps the one instance; the parameter table says how each parameter reaches it.
struct Parameter_Record {
    std::uint32_t DeviceNet_Rate;
    std::uint32_t DeviceNet_Rate_2;
    std::uint32_t Reserved_1;
    std::uint32_t Reserved_2;
    std::uint16_t Reserved_3;
    std::uint16_t Reserved_4;
    std::uint32_t Reserved_5;
    std::uint32_t Reserved_6;
    std::int32_t DeviceNet_ID;
    std::uint32_t Reserved_7;
    std::uint32_t Reserved_8;
    std::uint8_t Eth_IP1, Eth_IP2, Eth_IP3, Eth_IP4;
    std::uint8_t Eth_SM1, Eth_SM2, Eth_SM3, Eth_SM4;
    std::uint8_t Eth_GAT1, Eth_GAT2, Eth_GAT3, Eth_GAT4;
    std::uint16_t App_Port;
    std::uint16_t Eth_PORT;
    std::uint16_t Eth_PORT_2;
    std::uint16_t Reserved_9;
    std::uint32_t Reserved_10;
    std::uint16_t Reserved_11;
    std::uint16_t Reserved_12;
    std::uint32_t Reserved_13;
    std::uint32_t Reserved_14;
    std::uint32_t Reserved_15;
    std::array<std::uint8_t, 16> Reserved_16;
    std::array<std::uint8_t, 4> Reserved_17;
    std::array<std::uint8_t, 4> Reserved_18;
    std::uint16_t Reserved_19;
    std::uint16_t Reserved_20;
    std::uint32_t Reserved_21;
    std::uint32_t Reserved_22;
    std::int32_t DeviceNet_NB_IN;
    std::int32_t DeviceNet_NB_OUT;
    std::uint32_t Reserved_23;
    std::array<std::uint8_t, 4> Reserved_24;
    std::array<std::uint32_t, 53> Reserved_25;
    std::uint32_t Reserved_26;
};

} // namespace Quillon
