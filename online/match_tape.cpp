/*
 * Records a match's lines as text with their times and plays that text back into two mirrored
 * players. Playback parses each line again and hands S lines to applyStateTo, which the live
 * session uses too, so both show the same boards. A TapeView remembers how far it has read, so
 * moving forward reads only new lines, while moving back starts again from the first. The length
 * and lock searches scan the whole text on their own and need no view.
 */
#include "online/match_tape.h"

#include "game/decimal.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "game/replay.h"

namespace online {

namespace {

bool isMatchLine(proto::Message::Type type) {
    using proto::Message;
    return type == Message::Start || type == Message::Go || type == Message::State || type == Message::End;
}

void resetPlayers(stapix::Player (&players)[2]) {
    for (int i = 0; i < 2; ++i) {
        players[i] = stapix::Player{};
        players[i].id = i + 1;
        players[i].next = 0;
    }
}

}  // namespace

void recordLine(MatchTape& tape, double clock, const proto::Message& message, std::string_view line) {
    if (!isMatchLine(message.type)) return;
    // A START drops whatever the tape held, even a match without its END. clear() keeps the
    // capacity, so later matches find the room already reserved.
    if (message.type == proto::Message::Start) {
        tape.lines.clear();
        if (tape.lines.capacity() < TAPE_RESERVE) tape.lines.reserve(TAPE_RESERVE);
        tape.startClock = clock;
        tape.recording = tape.unsaved = true;
    }
    if (!tape.recording) return;
    char time[32];
    // Times count from the START: with a START at clock 5000, a line at 5250 is written as 250.
    tape.lines.append(time, stapix::writeDecimal(time, time + sizeof time, clock - tape.startClock));
    tape.lines += ' ';
    tape.lines.append(line);
    tape.lines += '\n';
    // Cleared after the append, so the END itself is on the tape and later lines are not.
    if (message.type == proto::Message::End) tape.recording = false;
}

void applyStateTo(stapix::Player& p, const proto::Message& m) {
    auto pieceId = [](int id) { return id >= 0 && id <= stapix::PIECE_COUNT ? id : 0; };
    p.piece = pieceId(m.piece);
    // Keeps the turn within 0 to 3: 5 becomes 1.
    p.rotation = m.rotation & 3;
    p.x = std::clamp(m.x, proto::MIN_PIECE_X, proto::MAX_PIECE_X);
    p.y = std::clamp(m.y, proto::MIN_PIECE_Y, proto::MAX_PIECE_Y);
    p.next = pieceId(m.next);
    p.hold = pieceId(m.hold);
    p.canHold = m.flag;
    // Built from the piece and rotation already cut to range above, so the order matters:
    // baseShape gets a valid id and the loop makes at most three turns.
    p.shape = stapix::baseShape(p.piece);
    for (int turn = 0; turn < p.rotation; ++turn) p.shape = stapix::rotateClockwise(p.shape);
    // A line without a field leaves the board as it was.
    if (m.hasBoard) std::memcpy(p.board, m.board, sizeof p.board);
}

void rewindTape(TapeView& view) {
    resetPlayers(view.players);
    view.countdownLeft = view.countdownMs = 0;
    view.started = view.ended = false;
    view.winner = 0;
    view.startMs = 0;
    view.offset = 0;
    view.playedMs = 0;
}

void playTapeUntil(TapeView& view, std::string_view lines, double ms) {
    using proto::Message;
    if (ms < view.playedMs) rewindTape(view);
    std::size_t offset = view.offset;
    double at = 0;
    std::string_view text;
    // The local offset also moves past the first line later than `ms`. view.offset is saved only
    // for lines that are due, so that line is read again next time.
    while (stapix::nextOnlineLine(lines, offset, at, text) && at <= ms) {
        view.offset = offset;
        if (!proto::parse(text, view.message)) continue;
        const Message& m = view.message;
        switch (m.type) {
            case Message::Start:
                resetPlayers(view.players);
                view.startMs = at;
                view.countdownMs = m.value;
                view.started = view.ended = false;
                view.winner = 0;
                break;
            case Message::Go: view.started = true; break;
            case Message::State: applyStateTo(view.players[m.slot == 2 ? 1 : 0], m); break;
            case Message::End:
                view.ended = true;
                view.winner = m.slot;
                break;
            default: break;
        }
    }
    view.playedMs = ms;
    // With a START at 0 and a countdown of 3000, the moment 1200 shows 1800 left; GO sets it to 0
    // at once.
    view.countdownLeft = view.started ? 0 : std::max(0.0, view.countdownMs - (ms - view.startMs));
}

double tapeLength(std::string_view lines) {
    std::size_t offset = 0;
    double at = 0, last = 0;
    std::string_view text;
    while (stapix::nextOnlineLine(lines, offset, at, text)) last = at;
    return last;
}

// Both directions exclude `ms` itself, so passing the result back in steps onward. With locks at
// 100, 250 and 400, 250 leads to 400 forward and to 100 backward, where the last match before `ms`
// wins.
double nextTapeLock(std::string_view lines, double ms, bool forward) {
    std::size_t offset = 0;
    double at = 0, found = ms;
    std::string_view text;
    proto::Message message;
    while (stapix::nextOnlineLine(lines, offset, at, text)) {
        if (forward && at <= ms) continue;
        if (!forward && at >= ms) break;
        if (!proto::parse(text, message) || message.type != proto::Message::State || !message.hasBoard)
            continue;
        found = at;  // a field came with the line: a piece locked or garbage came in
        if (forward) break;
    }
    return found;
}

}  // namespace online
