#pragma once
// TCP_52816_Update's engine: the serial flasher's sequence over a TCP link, with the limits of
// the network (5 s to connect, 2 s for a reply, 3 new connections in a run). Standard C++ only;
// both the Linux program (with its window) and the Windows console program run on it.

#include "BatchRun.h"
#include "TcpCommandLine.h"
#include "TcpTransport.h"

#include <optional>

namespace SerUpdate {

// The name in messages and the window's title.
inline constexpr const char* kTcpProgramName = "TCP_52816_Update";

// Makes a TCP link to device for each worker.
TTransportFactory tcpTransportFactory(TNetEndpoint device, TTcpLimits limits = {});
// The reply limits of the network: 2 s for any reply, tries as the options say.
TReplyLimits tcpReplyLimits(const TTcpOptions& options);
// Engine settings for a run of options; tcp sets the connect limit and reconnects.
TEngineSettings tcpEngineSettings(const TTcpOptions& options, TTcpLimits tcp = {});
// The window's title: the program and the device's address.
std::string tcpWindowTitle(const TTcpOptions& options);
// Answers --help, --version and usage errors with their exit code; nothing for a run. The help
// and usage name the program as it was started, `program`.
std::optional<int> answerTcpWithoutDevice(const TTcpOptions& options, const std::string& program);

} // namespace SerUpdate
