// The client side of the game server: one session object that connects,
// identifies the player, follows the server through lobby, queue, room and
// match, mirrors both seats' boards, keeps the friend list and invitations,
// and turns the server's error codes into German sentences.
//
// No thread of its own: the main loop calls update() once per frame, and every
// change happens inside update() or an operation the screens call. The screens
// read the members directly and never write them. Operations not allowed in
// the current state are ignored without a message. No window, no TLS types:
// the transport is handed in (net::TcpConnection in the game, a scripted one
// in tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/action.h"
#include "game/stapix.h"
#include "net/transport.h"
#include "proto/protocol.h"

namespace online {

// Used when the `server` setting is blank; chosen at build time (CMake cache
// variable STAPIX_DEFAULT_SERVER_HOST).
extern const char* const DEFAULT_SERVER_HOST;

// The `server` setting: "[plain:]host[:port]"; blank means the default host.
// TLS unless "plain:"; port 7777 unless given. False if the text is not an address.
bool parseServerAddress(const std::string& text, std::string& host, int& port, bool& tls);

struct Login {
    enum class Kind : int { Guest = 0, Login = 1, Register = 2, Resume = 3 };
    Kind kind = Kind::Guest;
    std::string name;
    std::string secret;  // password; the resume token for Resume; empty for Guest
};

// Room for the longest secret without growing (and so copying) the string:
// a password of 64 characters of up to two bytes each, or a resume token.
inline constexpr std::size_t SECRET_CAPACITY = 256;

// Overwrites every byte of the string's buffer with a write the compiler may
// not drop (mbedtls_platform_zeroize; explicit_bzero in the browser, which has
// no Mbed TLS), also the bytes past its end that shorter contents left behind, then
// empties it. clear() alone leaves a password in memory. The buffer and its
// capacity stay, so that a string reserved once never moves its bytes.
void wipeSecret(std::string& text);

// One of the room's two seats. An empty seat has all four cleared.
struct Seat {
    bool occupied = false;
    bool ready = false;
    bool guest = false;
    std::string name;
};

// One entry of the friend list; `name` is its key.
struct Friend {
    enum Relation : int { Mutual = 0, RequestReceived = 1, RequestSent = 2 };
    enum Presence : int { Offline = 0, Online = 1, Playing = 2 };
    std::string name;
    int relation = Mutual;
    int presence = Offline;
    int wins = 0;
    int losses = 0;
};

// A pending invitation into someone else's room.
struct Invitation {
    std::string from;
    std::string code;
};

// German sentences the screens show as well.
inline constexpr const char* MSG_NAME_RULE = "Bitte einen Namen eingeben (höchstens 16 Zeichen).";
inline constexpr const char* MSG_ACCOUNT_RULE =
    "Kontoname: 3 bis 16 Zeichen aus Buchstaben, Ziffern, Punkt, - und _ (ohne Leerzeichen).";
inline constexpr const char* MSG_PASSWORD_RULE = "Passwort: 8 bis 64 Zeichen.";
inline constexpr const char* MSG_ROOM_CODE_RULE = "Ein Raum-Code hat fünf Zeichen.";

class Session {
public:
    enum State : int { Offline = 0, Connecting, Lobby, Queued, Room, Countdown, Playing, Finished };
    enum Intent : int { None = 0, Create, Join, Quick };

    // Limits of the clocks, in ms.
    static constexpr double CONNECT_LIMIT = 12000;  // real frame time until ME
    static constexpr double SILENCE_LIMIT = 15000;  // capped frame time without a line
    static constexpr double PING_INTERVAL = 5000;
    static constexpr double MAX_FRAME = 250;        // a stall counts at most this much

    explicit Session(std::unique_ptr<net::Transport> transport);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts over on a fresh connection. A name, password or room code the rules
    // refuse leaves the session Offline with the reason in `error`; nothing is sent.
    void connect(const std::string& host, int port, const Login& login, Intent intent,
                 const std::string& code, bool tls);
    void connect(const std::string& host, int port, const std::string& guestName, Intent intent,
                 const std::string& code, bool tls);
    void disconnect();
    void logout();
    // The player has moved on (another tab, an edited field): the last
    // error and notice are no longer shown. Nothing else changes.
    void dismissMessages();
    void createRoom();
    void joinRoom(const std::string& code);
    void quickMatch();
    void leave();
    void setReady(bool ready);
    void sendInput(stapix::Action action);
    // Friends and invitations.
    void addFriend(const std::string& name);
    void removeFriend(const std::string& name);
    void invite(const std::string& name);
    void acceptInvitation(const std::string& from);
    void rejectInvitation(const std::string& from);
    void sortFriends();
    void updateFriend(const proto::Message& message);
    // Overwrites the mirrored player of the message's seat from an S line.
    // Values outside the line grammar are cut to it, so no field of any
    // message makes the player index outside its board or shape.
    void applyState(const proto::Message& message);
    // Reads every waiting line and runs the clocks; call once per frame.
    void update(double frameMs);

    std::unique_ptr<net::Transport> transport;
    State state = Offline;
    std::string error;    // why the session last went offline
    std::string notice;   // last non-fatal message for the lobby or room
    Login::Kind loginKind = Login::Kind::Guest;
    std::string loginName;
    std::string secret;   // wiped right after the identification line is sent
    std::string account;  // the name the server confirmed (ME)
    bool guest = false;
    std::string token;    // resume token from ME; empty for guests
    bool tokenRejected = false;
    bool loggedOut = false;   // a sign-out is under way or confirmed
    bool identified = false;  // the identification line went out on this connection
    Intent intent = None;
    std::string pendingCode;
    bool helloSent = false;
    double connectTime = 0;
    std::string fatalMessage;  // shown when the server closes after a fatal error
    std::string roomCode;
    int slot = 0;              // own seat 1 or 2; 0 when not seated
    Seat seats[2];
    bool leaving = false;      // LEAVE sent, waiting for LEFT
    stapix::Player players[2];
    double countdown = 0;
    int winner = 0;
    std::string endReason;
    std::uint32_t inputSeq = 1;
    int wins = 0, losses = 0;
    std::vector<Friend> friends;          // display order, names unique
    std::vector<Invitation> invitations;  // arrival order, one per inviting account
    double clock = 0;
    double idleTime = 0;
    double lastPing = 0;
    std::uint32_t pingId = 0;  // never reset, runs across connections
    bool pingPending = false;
    int latency = -1;

private:
    void resetConnection();
    bool validateLogin(const Login& login);
    void identify();
    void enterLobby();
    void clearRoom();
    void clearAccount();
    void resetPlayers();
    void goOffline(std::string message);
    void handleError(const std::string& code);
    void handle(const proto::Message& message);
    void handleWhileConnecting(const proto::Message& message);
    void handleAccountLine(const proto::Message& message);
    void runClocks(double frameMs);
    void send(const std::string& line);
    Seat& seatOf(int messageSlot);
    stapix::Player& playerOf(int messageSlot);

    proto::Message message;  // reused for every received line
    std::string line;        // likewise
};

}  // namespace online
