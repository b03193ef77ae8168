// A private nginx (Debian's /usr/sbin/nginx) for the download tests and the
// network benchmark: one foreground process on two free loopback ports, plain
// HTTP and HTTPS (TLS 1.2 allowed, server_name localhost), serving one folder.
// Its configuration, pid file, temp folders and error log live in a temporary
// folder of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/net/host_platform.h"

namespace nettest {

// A fresh folder under temporaryBase(), removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "stapix-net");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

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

    TempFolder folder{"stapix-nginx"};
    HostProcess process;
};

// `size` bytes from a fixed pseudo-random sequence: the same seed gives the same bytes.
std::string pseudoRandomBytes(std::size_t size, std::uint64_t seed);

bool writeWholeFile(const std::string& path, const std::string& data);

}  // namespace nettest
