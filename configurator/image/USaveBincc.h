#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace Quillon {

class ParameterFile;

// The values the configuration image is built from, with the image's fixed fields.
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

inline constexpr int kBankListSize = 26;
inline constexpr int kBankImageSize = 2048;

// Module state: the record, the bank list (bank.bin) and the configuration image (bank_k.bin).
extern Parameter_Record Parameter_Record_Data;
extern std::array<std::uint8_t, kBankListSize> Bank_List;
extern std::int32_t Bank_List_Length;
extern std::array<std::uint8_t, kBankImageSize> Bank_Image;
extern std::int32_t Bank_Image_Length;

// Sets every field of the record, the fixed ones included, to its built-in default.
void Default_Parameters();
// Reads the open configuration's parameter file into the record; no file changes nothing.
// Throws QuillonError when the file is not well-formed.
void Load_Parameters();
// Fills the bank list from the parameter file: 4 bytes without a file, else 26.
// Throws QuillonError when the file is not well-formed.
void Build_Bank_List();
// Writes the 2048-byte image of the record from `offset` on (always 0); returns offset + 2048.
std::int32_t Build_Image(std::int32_t offset);
// Builds the bank list and the image from the open configuration's parameter file.
// Throws QuillonError when the file is not well-formed; the buffers are then unchanged.
void Build_Bank_Data();
// Writes bin/bank.bin and bin/bank_k.bin, each replaced atomically, making bin again when it
// is missing. Throws QuillonError when a file cannot be written completely.
void Save_Bank_Files();

// The bank files of the open configuration as Save_Bank_Files writes them: an existing file keeps
// its spelling (found without regard to case), a new one is bank.bin or bank_k.bin. The update
// jobs name exactly these paths.
QString Bank_List_File();
QString Bank_Image_File();

// The same steps on a parameter file already read (used by the steps above and the fuzzer).
void Load_Parameters_From(const ParameterFile& file);
// A null file stands for a configuration without a parameter file.
void Build_Bank_List_From(const ParameterFile* file);

// The bytes of the last build.
QByteArray Bank_List_Bytes();
QByteArray Bank_Image_Bytes();

} // namespace Quillon
