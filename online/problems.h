// What the online session has to tell the player, as codes: why it went
// offline (`Session::error`: the connection ended, the player is back at the
// form) and what happened in the lobby or the room (`Session::notice`: the
// session goes on). The session speaks codes only; the screens hold the German
// sentence of each code (app/online_messages.h). A few codes name something
// the sentence needs (a player, the server's unknown code, the transport's own
// sentence): that goes along as the report's detail.
#pragma once

#include <string>

namespace online {

enum class Problem : int {
    None = 0,
    // Input the rules refuse; nothing is sent. The server's "name", "badname"
    // and "badpassword" read the same.
    NameRule,      // a guest name: 1 to 16 characters
    AccountRule,   // an account name
    PasswordRule,  // 8 to 64 characters
    RoomCodeRule,  // five characters
    // The connection.
    NoAnswer,          // no ME within the connect limit
    Silence,           // no line within the silence limit
    Closed,            // ended without a reason
    ConnectionFailed,  // detail: the transport's own sentence
    // Sign-ins the server refuses.
    NameTaken,        // "nametaken"
    WrongLogin,       // "badlogin"
    TokenExpired,     // "badtoken"
    TooManyAttempts,  // "loginrate"
    SignInFailed,     // any other code while signing in; detail: the code
    // The server ends the connection after these (the fatal codes).
    TooOld,             // "version"
    ServerFull,         // "serverfull"
    ServerRestarting,   // "shutdown"
    ServerTimeout,      // "timeout"
    TooManyLines,       // "rate"
    ProtocolError,      // "syntax"
    SignedInElsewhere,  // "elsewhere"
    ServerFault,        // "internal"
    // Refusals in the lobby and the room.
    NoSuchRoom,      // "noroom"
    RoomFull,        // "roomfull"
    NoRoomFree,      // "roomsfull"
    AccountOnly,     // "guest"
    NoSuchAccount,   // "nouser"
    OwnName,         // "self"
    TooManyFriends,  // "friendlimit"
    NotAFriend,      // "notfriend"
    FriendOffline,   // "offline"
    FriendBusy,      // "busy"
    // The same codes answering WATCH or WATCHFRIEND.
    NothingToWatch,    // "noroom"
    AudienceFull,      // "roomfull"
    WatchFriendsOnly,  // "notfriend"
    ServerRefused,     // any other code; detail: the code
    // What happened in the room.
    PlayerLeft,          // detail: the player's name
    InvitationRejected,  // detail: the account that declined
    PlayersLeft,         // the watched room's players are gone
};
// One more than the last code: the screens' table has one sentence per code.
inline constexpr int PROBLEM_COUNT = static_cast<int>(Problem::PlayersLeft) + 1;

// One thing the session tells: its code and, for the codes that name
// something, that name. Empty (Problem::None) when there is nothing to tell.
struct Report {
    Problem problem = Problem::None;
    std::string detail;

    bool empty() const { return problem == Problem::None; }
    void clear() {
        problem = Problem::None;
        detail.clear();
    }
    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace online
