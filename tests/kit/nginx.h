// A private nginx (Debian's /usr/sbin/nginx) for the download tests and the
// network benchmark: one foreground process on two free loopback ports, plain
// HTTP and HTTPS (TLS 1.2 allowed, server_name localhost), serving one folder.
// Its configuration, pid file, temp folders and error log live in a temporary
// folder of its own.
#pragma once

#include <string>

#include "tests/kit/host_platform.h"
#include "tests/kit/temp_folder.h"

namespace nettest {

class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts nginx serving `root`, with the certificate chain and key files for
    // HTTPS. Returns once both ports take connections, or false with `error`.
    bool start(const std::string& root, const std::string& certFile, const std::string& keyFile);
    void stop();

    // Set before start(): the TLS 1.2 cipher suites nginx insists on, in OpenSSL's
    // notation; empty leaves the choice to the client, as nginx does by default.
    std::string tlsCiphers;
    // Set before start(): nginx's limit_rate for every response ("1m" is 1 MiB
    // per second); empty sends as fast as it can.
    std::string limitRate;

    int plainPort = 0;
    int tlsPort = 0;
    std::string error;

private:
    bool launch(const std::string& root, const std::string& certFile, const std::string& keyFile);
    bool waitUntilServing();
    std::string home() const { return folder.path.generic_string(); }  // nginx's prefix folder

    kit::TempFolder folder{"stapix-nginx", temporaryBase()};
    HostProcess process;
};

}  // namespace nettest
