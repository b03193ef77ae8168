/*
 * Runs a real nginx for a test: writes its configuration, starts the process and waits until both
 * ports accept connections. start() repeats launch() and waitUntilServing() up to START_ATTEMPTS
 * times, with stop() after each failure. The steps share the ports, the process and `error`, where
 * the latest failure leaves its message. The files live in home(), which this program opens under
 * its own path and nginx under the one from hostPath().
 */
#include "tests/kit/nginx.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "tests/kit/files.h"
#include "tests/kit/loopback_server.h"

namespace nettest {

namespace {

const char* const NGINX = "/usr/sbin/nginx";
constexpr int START_ATTEMPTS = 3;  // a free port may be taken before nginx binds it
// For each attempt, so three attempts that all time out take about 15 s.
constexpr int START_TIMEOUT_MS = 5000;

// master_process off and daemon off: one process that stays in the
// foreground, so that stopping it is one signal, and it never changes its
// user. Every path in it is a host path.
std::string configuration(const std::string& prefix, const std::string& root, int plainPort, int tlsPort,
                          const std::string& certFile, const std::string& keyFile, const std::string& ciphers,
                          const std::string& limitRate) {
    std::ostringstream conf;
    conf << "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid " << prefix << "/nginx.pid;\n"
            "error_log " << prefix << "/error.log warn;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  access_log off;\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on;\n";
    if (!limitRate.empty())
        conf << "  limit_rate " << limitRate << ";\n";
    // Set explicitly because nginx's built-in temp paths lie outside this folder. nginx makes the
    // last folder of each path itself but not its parent, so launch() creates temp first.
    conf << "  client_body_temp_path " << prefix << "/temp/body;\n"
            "  proxy_temp_path " << prefix << "/temp/proxy;\n"
            "  fastcgi_temp_path " << prefix << "/temp/fastcgi;\n"
            "  uwsgi_temp_path " << prefix << "/temp/uwsgi;\n"
            "  scgi_temp_path " << prefix << "/temp/scgi;\n"
            "  server {\n"
            "    listen 127.0.0.1:" << plainPort << ";\n"
            "    server_name localhost;\n"
            "    root " << root << ";\n"
            "  }\n"
            "  server {\n"
            "    listen 127.0.0.1:" << tlsPort << " ssl;\n"
            "    server_name localhost;\n"
            "    ssl_certificate " << certFile << ";\n"
            "    ssl_certificate_key " << keyFile << ";\n"
            "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    // ssl_ciphers does not govern the TLS 1.3 suites, so a client that negotiates 1.3 is not bound
    // by this list.
    if (!ciphers.empty())
        conf << "    ssl_ciphers " << ciphers << ";\n"
                "    ssl_prefer_server_ciphers on;\n";
    conf << "    root " << root << ";\n"
            "  }\n"
            "}\n";
    return conf.str();
}

// Only a TCP connection, without a TLS handshake: on the HTTPS port it shows that nginx accepts,
// not that the certificate works.
bool connectsTo(int port) {
    std::string ignored;
    long long socket = net::sys::openSocket("127.0.0.1", port, 200, ignored);
    net::sys::closeSocket(socket);
    return socket >= 0;
}

}  // namespace

//------------------------------------------------------------------------------
// NginxServer
//------------------------------------------------------------------------------

NginxServer::~NginxServer() {
    stop();
}

bool NginxServer::start(const std::string& root, const std::string& certFile, const std::string& keyFile) {
    // Without a folder the paths below would start at the root of the file system.
    if (home().empty()) {
        error = "no temporary folder";
        return false;
    }
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (launch(root, certFile, keyFile) && waitUntilServing())
            return true;
        // A process that runs but does not serve must end before the next launch reuses its
        // folder, and also after the last attempt.
        stop();
    }
    return false;
}

bool NginxServer::launch(const std::string& root, const std::string& certFile, const std::string& keyFile) {
    std::error_code ignored;
    std::filesystem::create_directories(home() + "/temp", ignored);
    std::filesystem::create_directories(home() + "/logs", ignored);
    // Chosen anew in each launch, so a retry does not insist on a port that another program has
    // taken.
    plainPort = freePort();
    tlsPort = freePort();
    std::string conf = home() + "/nginx.conf";
    const std::string prefix = hostPath(home());
    std::string text = configuration(prefix, hostPath(root), plainPort, tlsPort, hostPath(certFile),
                                     hostPath(keyFile), tlsCiphers, limitRate);
    if (!kit::writeFile(conf, text)) {
        error = "cannot write " + conf;
        return false;
    }

    // -e names the error log before the configuration is read, so that early complaints also land
    // where waitUntilServing() looks for them.
    std::vector<std::string> args = {NGINX, "-p", prefix + "/", "-c", prefix + "/nginx.conf",
                                     "-e", prefix + "/error.log"};
    if (!process.start(args, home() + "/output.log")) {
        error = std::string("cannot start ") + NGINX;
        return false;
    }
    return true;
}

bool NginxServer::waitUntilServing() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before connecting, so an nginx that quit, for example over a taken port, fails
        // at once with its output and start() can retry without waiting out the 5 s.
        if (!process.running()) {
            error = "nginx stopped: " + kit::readFile(home() + "/output.log") +
                    kit::readFile(home() + "/error.log");
            return false;
        }
        if (connectsTo(plainPort) && connectsTo(tlsPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Here nginx is still running; start() stops it.
    error = "nginx did not start serving: " + kit::readFile(home() + "/error.log");
    return false;
}

// Also reached when launch() failed before starting a process, and from the destructor after an
// earlier stop().
void NginxServer::stop() {
    process.stop();
}

}  // namespace nettest
