// One authoritative match, the local versus game's rules on the server.

#include "server/match.h"

#include <algorithm>

#include "server/limits.h"

namespace server {

namespace {

bool running(const Match& match) { return match.loser == 0; }

void markChanged(Match& match, int index, bool board) {
    match.changed[index] = true;
    match.boardChanged[index] = match.boardChanged[index] || board;
}

void gameOver(Match& match, int index) {
    if (running(match)) match.loser = index + 1;
}

// Lock, garbage to the other seat, next piece; a top-out ends the match.
void lockPiece(Match& match, int index) {
    stapix::Player& player = match.players[index];
    const int cleared = match.engine.lock(player);
    markChanged(match, index, true);
    if (player.toppedOut) return gameOver(match, index);
    const int rows = GARBAGE_ROWS[std::min(cleared, 4)];
    if (rows > 0) {
        const int other = 1 - index;
        match.engine.addGarbage(match.players[other], rows);
        markChanged(match, other, true);
    }
    match.engine.spawn(player, 0);
    if (player.toppedOut) gameOver(match, index);
}

}  // namespace

void startMatch(Match& match) {
    for (int index = 0; index < 2; ++index) {
        match.players[index] = stapix::Player{};
        match.players[index].id = index + 1;
        match.engine.reset(match.players[index]);
        match.lastSeq[index] = 0;
        match.changed[index] = match.boardChanged[index] = true;
    }
    match.loser = 0;
}

void applyInput(Match& match, int seat, std::uint32_t seq, std::int64_t action) {
    if (!running(match) || seat < 1 || seat > 2 || action < 0 || action >= MOVE_COUNT) return;
    const int index = seat - 1;
    stapix::Player& player = match.players[index];
    match.lastSeq[index] = seq;
    markChanged(match, index, false);  // the sequence number is part of the state
    if (player.piece == 0) return;
    stapix::Engine& engine = match.engine;
    switch (static_cast<Move>(action)) {
        case Move::Left: engine.move(player, -1); break;
        case Move::Right: engine.move(player, 1); break;
        case Move::Down:
            if (engine.stepDown(player)) lockPiece(match, index);  // soft drop locks a resting piece
            break;
        case Move::Drop:
            engine.hardDropPosition(player);
            lockPiece(match, index);
            break;
        case Move::RotLeft: engine.rotate(player, false); break;
        case Move::RotRight: engine.rotate(player, true); break;
        case Move::Hold:
            engine.hold(player);
            if (player.toppedOut) gameOver(match, index);
            break;
    }
}

void advance(Match& match, double elapsedMs) {
    for (int index = 0; index < 2 && running(match); ++index) {
        stapix::Player& player = match.players[index];
        if (player.piece == 0) continue;
        player.fallTimer += elapsedMs;
        if (player.fallTimer <= DROP_INTERVAL_MS) continue;
        markChanged(match, index, false);
        if (match.engine.stepDown(player)) lockPiece(match, index);
    }
}

int msUntilGravity(const Match& match) {
    double longest = 0;
    for (const stapix::Player& player : match.players) longest = std::max(longest, player.fallTimer);
    return std::max(1, static_cast<int>(DROP_INTERVAL_MS - longest) + 1);
}

}  // namespace server
