// What the Online screens keep between frames (app/online_screen.cpp with
// online_form.cpp, online_room.cpp and online_friends.cpp) and the online
// match's question "Partie aufgeben?" (app/online_match.cpp): the sign-in
// form's tab and fields, the lobby's code field, the friends panel's field,
// its removal question and scroll, and the screens' own message. The App
// keeps one for the run (App::onlineScreen); the keyboard focus, shared with
// the other screens, stays App::focusedField.
#pragma once

#include <string>

#include "online/connection.h"

struct OnlineScreenState {
    // The password fields are reserved once, so typing never moves their
    // characters to a new buffer and leaves a copy behind; wiped by
    // App::forgetPasswords. For the same reason the state is never copied or
    // moved.
    OnlineScreenState() {
        password.reserve(online::SECRET_CAPACITY);
        passwordRepeat.reserve(online::SECRET_CAPACITY);
    }
    OnlineScreenState(const OnlineScreenState&) = delete;
    OnlineScreenState& operator=(const OnlineScreenState&) = delete;

    int tab = 0;  // of the sign-in form: 0 sign in, 1 create account, 2 guest
    std::string guestName;
    std::string accountName;
    std::string password;
    std::string passwordRepeat;
    std::string roomCodeInput;
    std::string friendInput;
    std::string removeCandidate;  // the friend whose removal awaits "Ja"
    int friendScroll = 0;         // first visible row of the friend list
    std::string error;  // the form's and lobby's own problems, shown before the session's
    bool confirmLeaveMatch = false;  // "Partie aufgeben?" is open
};
