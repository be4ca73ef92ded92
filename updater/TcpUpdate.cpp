#include "TcpUpdate.h"

#include "ExitCodes.h"

#include <cstdio>

namespace SerUpdate {

TTransportFactory tcpTransportFactory(TNetEndpoint device, TTcpLimits limits) {
    // Both values are captured by copy, so the factory does not depend on the options it was made
    // from. Each call makes a new transport, whose count of reconnects starts at 0.
    return [device, limits] {
        return std::make_unique<TTcpTransport>(device, limits);
    };
}

TReplyLimits tcpReplyLimits(const TTcpOptions& options) {
    TReplyLimits limits;
    limits.AckSilence = std::chrono::milliseconds(2000);
    limits.DataReply = std::chrono::milliseconds(2000);
    limits.MaxTries = options.Named.Tries;
    return limits;
}

TEngineSettings tcpEngineSettings(const TTcpOptions& options, TTcpLimits tcp) {
    TEngineSettings settings;
    settings.Limits = tcpReplyLimits(options);
    settings.TransportFactory = tcpTransportFactory(options.Device, tcp);
    settings.ProgramName = kTcpProgramName;
    return settings;
}

std::string tcpWindowTitle(const TTcpOptions& options) {
    return std::string(kTcpProgramName) + " - " + endpointText(options.Device);
}

std::optional<int> answerTcpWithoutDevice(const TTcpOptions& options, const std::string& program) {
    switch (options.Named.Action) {
    case TNamedAction::Help:
        std::fputs(tcpUsageText(program).c_str(), stdout);
        return Quillon::kExitOk;
    case TNamedAction::Version:
        std::printf("%s\n", kTcpVersionLine);
        return Quillon::kExitOk;
    case TNamedAction::UsageError:
        if (options.Positional)
            std::fprintf(stderr, "%s: %s\n", program.c_str(), options.Named.Error.c_str());
        else
            std::fputs(usageErrorText(program, options.Named.Error, options.Named.UnknownOption,
                                      tcpOptionNames(), tcpUsageText(program))
                           .c_str(),
                       stderr);
        return Quillon::kExitUsage;
    case TNamedAction::ListPorts:
    case TNamedAction::Run:
        break;
    }
    return std::nullopt;
}

} // namespace SerUpdate
