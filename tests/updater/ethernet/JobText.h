/*
 * Builds the XML of a two-operation job in memory by filling fixed templates with the caller's
 * address, ports and file names. An inner function makes one Operation element; the firmware
 * operation is placed before the configuration one, and the closed document is returned as UTF-8.
 * Nothing is written to disk, so storing the bytes is left to the caller.
 */
#pragma once
// A job file for Ethernet_Update as the configurator writes it, for the tests that run the program.

#include <QString>

#include <cstdint>

namespace QuillonTest {

// A job file as the configurator writes it, for "Firmware + Configuration" with read back.
inline QByteArray jobText(const QString& address, std::uint16_t port, std::uint16_t appPort,
                          const QString& firmware, const QString& bank) {
    // Here bank is the bank type, 1 or 2, and hides the outer bank, which is the configuration
    // file's name. Address and port stay empty in the operation, so the job's head is the one
    // place that gives them.
    const auto operation = [&](const QString& file, const char* start, const char* bank,
                               const char* css, const char* cssAddress, const char* app) {
        return QStringLiteral("<Operation><Ope_Protection_Enabled/><Ope_GoToBoot_Before>0</"
                              "Ope_GoToBoot_Before><Ope_GoToApp_Before>0</Ope_GoToApp_Before>"
                              "<Ope_IP_Address/><Ope_Port/><Ope_Erase_Memory>0</Ope_Erase_Memory>"
                              "<Ope_FileName>%1</Ope_FileName><Ope_Start_Address>%2</"
                              "Ope_Start_Address><Ope_Memory_Type>0</Ope_Memory_Type>"
                              "<Ope_Bank_Type>%3</Ope_Bank_Type><Ope_Read_Back>1</Ope_Read_Back>"
                              "<Ope_Write_CSS>%4</Ope_Write_CSS><Ope_Address_CSS>%5</"
                              "Ope_Address_CSS><Ope_Command_CSS>0x0B</Ope_Command_CSS>"
                              "<Ope_GoToApp_After>%6</Ope_GoToApp_After></Operation>")
            .arg(file.toHtmlEscaped(), QLatin1String(start), QLatin1String(bank),
                 QLatin1String(css), QLatin1String(cssAddress), QLatin1String(app));
    };
    // The ports go in as application port (%2), then boot port (%3), the reverse of the parameter
    // order. Only the firmware operation writes the check word, and only the configuration one,
    // being last, starts the application.
    return (QStringLiteral("<Ethernet_Update><Version>1000</Version><Title>Varnholt - DU52816 "
                           "Ethernet Update</Title><IP_Address_Dev>%1</IP_Address_Dev>"
                           "<Application_Port>%2</Application_Port><Boot_Port>%3</Boot_Port>"
                           "<Address_Protection>0x78000</Address_Protection><Protections>"
                           "<Protection>0x5A3</Protection></Protections><Operations>")
                .arg(address)
                .arg(appPort)
                .arg(port) +
            operation(firmware, "0x8000", "1", "1", "0x78100", "0") +
            operation(bank, "0x68000", "2", "0", "0x50100", "1") +
            QStringLiteral("</Operations></Ethernet_Update>"))
        .toUtf8();
}

} // namespace QuillonTest
