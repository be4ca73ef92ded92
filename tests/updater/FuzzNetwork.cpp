// Feeds arbitrary bytes to what the network updaters read from outside: reply datagrams (with the
// prefix of the waiting request) and TCP_52816_Update's command line. The first byte chooses.
#include "BootFrames.h"
#include "CommandLine.h"
#include "TcpCommandLine.h"
#include "UdpTransport.h"
#include "update/UComon.h"

#include <cstdlib>
#include <string_view>

using namespace SerUpdate;

namespace {

// The arguments the configurator starts the updater with for this parameter text.
std::vector<std::string> configuratorArguments(std::string_view text) {
    std::vector<std::string> args;
    for (const QString& arg :
         Quillon::Split_Command_Line(QString::fromUtf8(text.data(), qsizetype(text.size()))))
        args.push_back(arg.toStdString());
    return args;
}

void replyDatagram(std::string_view bytes) {
    if (bytes.size() < kReplyPrefixLength)
        return;
    const std::string_view prefix = bytes.substr(0, kReplyPrefixLength);
    const std::string_view datagram = bytes.substr(kReplyPrefixLength);
    const auto body = udpReplyBody(datagram, prefix);
    if (body.has_value() != datagram.starts_with(prefix))
        std::abort();
    if (!body)
        return;
    if (body->size() + kReplyPrefixLength != datagram.size())
        std::abort();
    TBlock block;
    decodeDataReply(*body, block);
    if (block.Length < 0 || block.Length > kBlockSize)
        std::abort();
    scanAcknowledgement(*body);
}

void commandLine(std::string_view bytes) {
    const TTcpOptions o = parseTcpCommandLine(configuratorArguments(bytes));
    if (o.Named.Action == TNamedAction::Run) {
        // A run always has a device whose text reads back as itself.
        if (o.Device.Port == 0 || o.Named.Update.Port_Device != endpointText(o.Device))
            std::abort();
        if (parseIPv4Address(addressText(o.Device.Address)) != o.Device.Address)
            std::abort();
        if (!o.Named.Update.Write_Firmware && !o.Named.Update.Write_Project)
            std::abort();
    } else if (o.Named.Action == TNamedAction::UsageError && o.Named.Error.empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        commandLine(bytes);
    else
        replyDatagram(bytes);
    return 0;
}
