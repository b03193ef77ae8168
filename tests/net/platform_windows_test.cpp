// The Windows halves of the network platform calls, run under Wine: Winsock
// connect, wait, send and receive against a listener on 127.0.0.1 in this
// process, and the system roots read from the "ROOT" store.

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mbedtls/x509_crt.h>

#include <string>

#include "net/socket.h"
#include "net/trust_store.h"

namespace {

// A listening socket on 127.0.0.1 with a free port.
struct WinsockListener {
    WinsockListener() {
        // Winsock has to be started before the first socket call. Each listener does this itself,
        // so a test needs no setup of its own.
        net::sys::startup();
        socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure `port` stays 0, which a test can check. The zeroed address asks for port 0,
        // which lets the system pick a free one.
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 4) != 0)
            return;
        // Binding does not write the chosen port back into `address`, so getsockname has to fetch
        // it.
        int length = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~WinsockListener() { ::closesocket(socket); }
    SOCKET socket = INVALID_SOCKET;
    int port = 0;
};

TEST(WinsockSocket, ConnectsSendsAndReceivesWithoutBlocking) {
    WinsockListener listener;
    ASSERT_NE(listener.port, 0);
    std::string error;
    // The connection completes in the listener's backlog before accept is called, so one thread
    // can play both sides.
    long long client = net::sys::openSocket("127.0.0.1", listener.port, 2000, error);
    ASSERT_GE(client, 0) << error;
    SOCKET server = ::accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);

    char buffer[16];
    // The server has sent nothing yet; a blocking socket would hang here.
    EXPECT_EQ(net::sys::receiveSome(client, buffer, sizeof buffer), net::sys::WOULD_BLOCK);
    // The flag picks the direction, false for reading and true for writing. A result of 0 means
    // that the time ran out.
    EXPECT_EQ(net::sys::waitFor(static_cast<unsigned long long>(client), false, 50), 0) << "nothing to read yet";
    ASSERT_EQ(::send(server, "HALLO\n", 6, 0), 6);
    EXPECT_GT(net::sys::waitFor(static_cast<unsigned long long>(client), false, 2000), 0);
    EXPECT_EQ(net::sys::receiveSome(client, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "HALLO\n");
    EXPECT_GT(net::sys::waitFor(static_cast<unsigned long long>(client), true, 2000), 0);
    EXPECT_EQ(net::sys::sendSome(client, "OK\n", 3), 3);
    EXPECT_EQ(::recv(server, buffer, sizeof buffer, 0), 3);

    ::closesocket(server);
    // A closed connection counts as readable, which is how a waiting client learns of it.
    EXPECT_GT(net::sys::waitFor(static_cast<unsigned long long>(client), false, 2000), 0);
    EXPECT_EQ(net::sys::receiveSome(client, buffer, sizeof buffer), 0) << "the peer's close reads as 0";
    net::sys::closeSocket(client);
}

TEST(WinsockSocket, ClosedPortIsRefusedWithItsSentence) {
    int port = 0;
    {
        // The block's end closes this listener, which leaves a port number that was valid a moment
        // ago and has no listener now.
        WinsockListener gone;
        port = gone.port;
    }
    std::string error;
    EXPECT_EQ(net::sys::openSocket("127.0.0.1", port, 2000, error), -1);
    EXPECT_EQ(error, "Der Server ist nicht erreichbar.");
}

TEST(RootStore, ReadsTheSystemRootsAsDer) {
    mbedtls_x509_crt roots;
    mbedtls_x509_crt_init(&roots);
    net::sys::addSystemRoots(&roots);
    int count = 0;
    // Mbed TLS keeps the first certificate in the head of the list itself, so an empty chain is
    // one node with raw.len 0 and must count as none.
    for (const mbedtls_x509_crt* c = &roots; c != nullptr && c->raw.len > 0; c = c->next) ++count;
    EXPECT_GT(count, 10) << "Wine fills its ROOT store from the host's certificates";
    mbedtls_x509_crt_free(&roots);
}

}  // namespace
