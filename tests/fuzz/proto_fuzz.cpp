// libFuzzer target for the protocol parser and the name rules: any bytes as a
// received line must neither crash nor read out of bounds, and what is
// accepted must keep the promises the session and the server rely on.
// Run by tools/test.sh for a minute; see README.md for longer runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proto/protocol.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// An accepted state line with a board gives back its own board text.
void checkState(std::string_view line, const proto::Message& m) {
    require(m.slot == 1 || m.slot == 2);
    require(m.piece >= 0 && m.piece <= 7 && m.rotation >= 0 && m.rotation <= 3);
    require(m.x >= proto::MIN_PIECE_X && m.x <= proto::MAX_PIECE_X);
    require(m.y >= proto::MIN_PIECE_Y && m.y <= proto::MAX_PIECE_Y);
    if (!m.hasBoard) {
        require(line.substr(line.size() - 2) == " -");
        return;
    }
    std::string text;
    proto::encodeBoard(m.board, text);
    require(line.size() > text.size() && line.substr(line.size() - text.size()) == text);
}

void checkParse(std::string_view line) {
    static proto::Message message;  // reused like the session reuses its own
    if (!proto::parse(line, message)) return;
    using proto::Message;
    switch (message.type) {
        case Message::State: checkState(line, message); break;
        case Message::Me:
        case Message::Player: require(proto::cleanName(message.text) == message.text && !message.text.empty()); break;
        case Message::Friend:
        case Message::Unfriend:
        case Message::Rejected: require(proto::validAccountName(message.text)); break;
        case Message::Invite: require(proto::validRoomCode(message.extra) && proto::validAccountName(message.text)); break;
        case Message::Room: require(proto::validRoomCode(message.text) && (message.slot == 1 || message.slot == 2)); break;
        default: break;
    }
}

void checkNames(std::string_view text) {
    const std::string name = proto::cleanName(text);
    if (!name.empty()) {
        require(proto::cleanName(name) == name);  // clean names stay as they are
        require(name.size() <= 32 && name.front() != ' ' && name.back() != ' ');
    }
    const std::string account = proto::cleanAccountName(text);
    require(account.empty() || account == text);
    const std::string code = proto::cleanRoomCode(text);
    require(code.empty() || proto::validRoomCode(code));
    if (proto::validPassword(text)) require(text.size() >= 8 && text.size() <= 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkParse(text);
    checkNames(text);
    return 0;
}
