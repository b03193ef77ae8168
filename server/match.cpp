// One authoritative match: the match core's versus rules, and which seats the
// room must send again.

#include "server/match.h"

#include <algorithm>
#include <cmath>

namespace server {

namespace {

void markChanged(Match& match, int index, bool board) {
    match.changed[index] = true;
    match.boardChanged[index] = match.boardChanged[index] || board;
}

// What the core reported becomes the seats to send: a moved piece changes the
// seat's state line, a lock or garbage its board too.
void takeEvents(Match& match) {
    for (const stapix::Event& event : match.events) {
        if (event.seat < 0 || event.seat > 1) continue;  // countdown and start
        switch (event.kind) {
            case stapix::Event::Locked:
            case stapix::Event::GarbageReceived: markChanged(match, event.seat, true); break;
            default: markChanged(match, event.seat, false); break;
        }
    }
    match.events.clear();
}

}  // namespace

void startMatch(Match& match, std::uint32_t seed) {
    stapix::MatchSetup setup;
    setup.kind = stapix::MatchKind::Versus;
    setup.seed = seed;
    setup.countdownMs = stapix::ONLINE_COUNTDOWN_MS;
    match.events.clear();
    stapix::startMatch(match.core, setup, match.events);
    match.events.clear();
    for (int index = 0; index < 2; ++index) {
        match.lastSeq[index] = 0;
        match.changed[index] = match.boardChanged[index] = true;
    }
}

void applyInput(Match& match, int seat, std::uint32_t seq, std::int64_t number) {
    stapix::Action action;
    if (!playing(match) || seat < 1 || seat > 2 || !stapix::actionFromNumber(number, action)) return;
    const int index = seat - 1;
    match.lastSeq[index] = seq;
    markChanged(match, index, false);  // the sequence number is part of the state
    stapix::act(match.core, index, action, match.events);
    takeEvents(match);
}

void advance(Match& match, double elapsedMs) {
    stapix::advance(match.core, elapsedMs, match.events);
    takeEvents(match);
}

bool playing(const Match& match) { return match.core.phase == stapix::MatchPhase::Running; }

int loser(const Match& match) { return match.core.loser + 1; }

int msUntilDue(const Match& match) {
    if (match.core.phase == stapix::MatchPhase::Countdown)
        return std::max(1, static_cast<int>(std::ceil(match.core.countdownLeft)));
    return stapix::msUntilGravity(match.core);
}

}  // namespace server
