// What both storage backends share: the account-name key, the rule of adding
// a friend, and the choice of the backend from --db.
//
// Index of this file
// - accountKey
// - befriend
// - channelOf, isPostgresUri, openStorage

#include "server/storage.h"

namespace server {

//------------------------------------------------------------------------------
// accountKey
//------------------------------------------------------------------------------

namespace {

// Lower case of one code point of the account-name alphabet (U+0000..U+017F).
unsigned foldLetter(unsigned c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Code point 0xD7, the multiplication sign, sits among these capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Must come before the parity rule below: 0x130 is even and in its first range, so it would
    // turn into 0x131, the dotless i.
    if (c == 0x130) return 'i';          // capital I with dot
    if (c == 0x178) return 0xFF;         // capital Y with diaeresis
    if (c == 0x17F) return 's';          // long s
    // Capital and small letter are neighbours here, but which of them is even changes after 0x137
    // and again after 0x148. So 0x160 gives 0x161 and 0x141 gives 0x142, while 0x138 and 0x149
    // belong to no pair and stay.
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenUpper && c % 2 == 0) || (oddUpper && c % 2 == 1)) return c + 1;
    return c;
}

// Writes one or two bytes, so `c` must stay below 0x800; accountKey passes at most 0x7FF.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Stored keys were made with this folding, so a change to it leaves existing accounts unfindable
// under their names until their keys are rebuilt.
std::string accountKey(std::string_view name) {
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // A two-byte sequence: C3 84 decodes to 0xC4, folds to 0xE4 and is written as C3 A4.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            appendUtf8(key, foldLetter(((lead & 0x1Fu) << 6) | (next & 0x3Fu)));
            ++i;
        } else {
            // Any other byte from 0x80 up is encoded as a code point of its own, unfolded, which
            // keeps the key valid UTF-8.
            appendUtf8(key, lead < 0x80 ? foldLetter(lead) : lead);
        }
    }
    return key;
}

//------------------------------------------------------------------------------
// befriend
//------------------------------------------------------------------------------

Befriended befriend(Storage& storage, AccountId from, AccountId to, int maxLinks, int& relation) {
    Befriended outcome = Befriended::Failed;
    // The relation is read inside the transaction, so the case chosen still holds when the link is
    // written.
    const bool done = storage.atomically(from, to, [&] {
        relation = storage.relation(from, to);
        switch (relation) {
            case Friends:
            case RequestSent:
                outcome = Befriended::Unchanged;
                return true;
            case RequestReceived:
                outcome = Befriended::Accepted;
                // No limit check: the pending request already counts as a link on both sides.
                return storage.acceptRequest(from, to);
            case NoRelation: {
                const int mine = storage.relationCount(from), theirs = storage.relationCount(to);
                if (mine < 0 || theirs < 0) return false;
                // Returns true, since a refusal is a result and not a database failure.
                if (mine >= maxLinks || theirs >= maxLinks) {
                    outcome = Befriended::Limit;
                    return true;
                }
                outcome = Befriended::Requested;
                return storage.addRequest(from, to);
            }
            // Also takes the -2 of a failed read.
            default:
                return false;
        }
    });
    // `outcome` is set before the write is tried, so it counts only once the transaction has
    // succeeded.
    return done ? outcome : Befriended::Failed;
}

//------------------------------------------------------------------------------
// isPostgresUri, openStorage
//------------------------------------------------------------------------------

std::string channelOf(std::int64_t instance) {
    return instance ? "stapix_node_" + std::to_string(instance) : std::string("stapix_nodes");
}

bool isPostgresUri(std::string_view db) {
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Storage> openStorage(const std::string& db, std::string& error) {
    return isPostgresUri(db) ? openPostgresStorage(db, error) : openSqliteStorage(db, error);
}

}  // namespace server
