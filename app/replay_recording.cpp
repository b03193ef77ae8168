// Keeping games as replays: the local game's recording starts with the match
// and takes each call the play screen makes into the match core
// (app/play_screen.cpp); at the end, or when the game is left, it is written
// into the replays folder (settings/replay_store.h). An online match is kept
// from the session's tape of the server's lines.

#include <chrono>
#include <cmath>

#include "app/app.h"
#include "settings/replay_store.h"

namespace {

stapix::ReplayKind replayKind(PlayScreen::Mode mode) {
    if (mode == PlayScreen::Solo) return stapix::ReplayKind::Solo;
    if (mode == PlayScreen::Versus) return stapix::ReplayKind::Versus;
    return stapix::ReplayKind::Endless;
}

}  // namespace

void startRecording(App& app, const stapix::MatchSetup& setup) {
    PlayScreen& play = app.play;
    ReplayRecording& recording = play.recording;
    if (recording.open) finishRecording(app, false);
    stapix::Replay& replay = recording.replay;
    replay.header = stapix::ReplayHeader{};
    replay.header.kind = replayKind(play.mode);
    replay.header.setup = setup;
    if (play.mode == PlayScreen::Versus) {
        replay.header.names[0] = play.playerNames[0];
        replay.header.names[1] = play.playerNames[1];
        // The round is read now: the tournament forgets its running match when it ends.
        const Tournament& tournament = app.tournament;
        if (tournament.activeRound >= 0) replay.header.round = tournament.roundName(tournament.activeRound);
    }
    replay.steps.clear();
    if (replay.steps.capacity() < RECORDING_RESERVE) replay.steps.reserve(RECORDING_RESERVE);
    recording.open = true;
}

void finishRecording(App& app, bool finished) {
    const stapix::Match& match = app.play.match;
    ReplayRecording& recording = app.play.recording;
    if (!recording.open) return;
    recording.open = false;
    if (!finished && match.phase == stapix::MatchPhase::Countdown) return;  // left before it began
    stapix::ReplayHeader& header = recording.replay.header;
    header.finished = finished;
    header.score = match.score;
    header.winner = finished && match.loser >= 0 && match.seats == 2 ? 2 - match.loser : 0;
    header.durationMs = static_cast<int>(std::lround(app.play.stats[0].playedMs));
    saveReplay(replayFolder(), recording.replay, std::chrono::system_clock::now(), recording.error);
}

void App::keepOnlineReplay(const std::string (&names)[2], double playedMs) {
    online::MatchTape& tape = session.tape;
    if (!tape.unsaved) return;
    tape.unsaved = false;
    stapix::Replay replay;
    replay.header.kind = stapix::ReplayKind::Online;
    int own = session.slot == 2 ? 1 : 0;  // watching (no seat): seat 1 is drawn left
    replay.header.ownSeat = own;
    replay.header.names[own] = names[0];
    replay.header.names[1 - own] = names[1];
    replay.header.finished = session.state == online::Session::Finished;
    replay.header.winner = replay.header.finished ? session.winner : 0;
    replay.header.durationMs = static_cast<int>(std::lround(playedMs));
    replay.lines = tape.lines;
    saveReplay(replayFolder(), replay, std::chrono::system_clock::now(), play.recording.error);
}
