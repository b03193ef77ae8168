// A password leaves no copy in memory that the session gives back: every
// heap block freed while a test watches is searched for the password's bytes,
// and the strings that hold it are wiped, not only emptied.
//
// The search replaces the program's operator new and delete, so these tests
// are a program of their own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "online/online.h"
#include "proto/protocol.h"

//-----------------------------------------------------------------------------
// Allocation hooks: each block carries its size in front of it, so a freed
// block can be searched.
//-----------------------------------------------------------------------------

namespace {

constexpr std::size_t HEADER = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                               : sizeof(std::size_t);
std::string_view gWatched;  // the bytes no freed block may hold; empty: not watching
int gFreedWithWatched = 0;

void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return block + HEADER;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - HEADER;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (!gWatched.empty() &&
        std::string_view(static_cast<const char*>(pointer), size).find(gWatched) != std::string_view::npos) {
        ++gFreedWithWatched;
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

// Long enough to live on the heap, not inside the string object.
const std::string PASSWORD = "Sehr-geheimes-Passwort-\u00e4-42";
const std::string SHORT_PASSWORD = "kurz\u00df1234";  // fits a string's own small buffer

// Whether the bytes of an object (a string's small buffer lives there) hold `secret`.
template <typename T>
bool objectHolds(const T& object, std::string_view secret) {
    return std::string_view(reinterpret_cast<const char*>(&object), sizeof object).find(secret) !=
           std::string_view::npos;
}

// A server that greets and accepts; it reads the lines the session sends
// without keeping a copy, so every copy in memory is the session's own.
class QuietServer : public net::Transport {
public:
    bool sawIdentification = false;
    std::deque<std::string> incoming;

    void connect(const std::string&, int, bool) override { connected = true; }
    int state() override { return connected ? net::Connected : net::Idle; }
    void send(const std::string& line) override {
        if (line.find(gWatched) != std::string::npos) sawIdentification = true;  // read, not kept
    }
    bool receive(std::string& line) override {
        if (incoming.empty()) return false;
        line = incoming.front();
        incoming.pop_front();
        return true;
    }
    void close() override { connected = false; }
    std::string error() const override { return {}; }

private:
    bool connected = false;
};

class SecretTest : public ::testing::Test {
protected:
    // Watches all of the secret but its first byte: emptying a string writes
    // its terminator there and leaves the rest.
    void watch(std::string_view secret) {
        gWatched = {};
        watched = secret;  // kept until the watch ends, so its own buffer is never searched
        gWatched = std::string_view(watched).substr(1);
        gFreedWithWatched = 0;
    }
    void TearDown() override { gWatched = {}; }

    std::string watched;
};

TEST_F(SecretTest, WipingOverwritesEveryByteTheStringHeldAndKeepsItsBuffer) {
    {
        std::string field;
        field.reserve(online::SECRET_CAPACITY);
        const char* buffer = field.data();
        for (char c : PASSWORD) field += c;  // typed one byte at a time
        field.resize(4);                      // most of it erased again: the bytes stay behind the end
        watch(std::string_view(PASSWORD).substr(4));
        online::wipeSecret(field);
        EXPECT_TRUE(field.empty());
        EXPECT_EQ(field.data(), buffer) << "the buffer moved, so the bytes may be in the old one";
        EXPECT_GE(field.capacity(), online::SECRET_CAPACITY);
    }  // the buffer is freed here
    EXPECT_EQ(gFreedWithWatched, 0) << "the freed buffer still held the password";

    std::string small = SHORT_PASSWORD;  // in the string object itself
    online::wipeSecret(small);
    EXPECT_FALSE(objectHolds(small, SHORT_PASSWORD));
}

TEST_F(SecretTest, TheLongestPasswordFitsTheReservedBufferWhileItIsTyped) {
    std::string field;
    field.reserve(online::SECRET_CAPACITY);
    const char* buffer = field.data();
    std::string longest;
    for (int i = 0; i < 64; ++i) longest += "\u017f";  // 64 characters of two bytes each
    ASSERT_TRUE(proto::validPassword(longest));
    for (char c : longest) field += c;
    EXPECT_EQ(field.data(), buffer) << "growing the field left a copy of the first characters behind";
    online::wipeSecret(field);
}

TEST_F(SecretTest, ASessionLeavesNoCopyOfThePasswordItSent) {
    for (online::Login::Kind kind : {online::Login::Kind::Login, online::Login::Kind::Register}) {
        for (const std::string& password : {PASSWORD, SHORT_PASSWORD}) {
            SCOPED_TRACE(password.size());
            online::Login login{kind, "anna", password};
            auto server = std::make_unique<QuietServer>();
            QuietServer& peer = *server;
            peer.incoming = {"WELCOME 1"};
            auto session = std::make_unique<online::Session>(std::move(server));
            watch(password);

            session->connect("127.0.0.1", 7777, login, online::Session::None, "", false);
            session->update(16);
            EXPECT_TRUE(peer.sawIdentification) << "the session did not send the sign-in";
            EXPECT_TRUE(session->secret.empty());
            EXPECT_FALSE(objectHolds(*session, password)) << "the session object still holds it";
            session.reset();  // frees the session with its strings and the transport
            EXPECT_EQ(gFreedWithWatched, 0) << "memory given back still held the password";
            gWatched = {};
        }
    }
}

TEST_F(SecretTest, ASignInThatIsNotSentLeavesNoCopy) {
    online::Login login{online::Login::Kind::Login, "anna", PASSWORD};
    auto session = std::make_unique<online::Session>(std::make_unique<QuietServer>());
    watch(PASSWORD);
    // The rules refuse the account name: nothing goes out, the password is dropped at once.
    login.name = "a";
    session->connect("127.0.0.1", 7777, login, online::Session::None, "", false);
    EXPECT_EQ(session->state, online::Session::Offline);
    // Accepted, then the connection ends before the server greets.
    login.name = "anna";
    session->connect("127.0.0.1", 7777, login, online::Session::None, "", false);
    session->disconnect();
    session.reset();
    EXPECT_EQ(gFreedWithWatched, 0);
}

}  // namespace
