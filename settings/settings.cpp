// The settings record and its file "settings.cfg".
//
// Index of this file:
// - Reading values (numbers as the file's readers have always taken them)
// - Loading (one line at a time, over the defaults)
// - Saving (the whole file, replaced at once)

#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folder.h"

namespace {

constexpr const char* SETTINGS_FILE = "settings.cfg";

// Longer lines are skipped whole: nothing the game writes comes near it, and a
// damaged file must not make the reader hold an arbitrarily long line.
constexpr std::size_t MAX_LINE = 64 * 1024;

//-----------------------------------------------------------------------------
// Reading values: readInt, readFloat, readBinding
//-----------------------------------------------------------------------------

void skipSpace(std::string_view& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
}

// from_chars takes no "+"; a leading one is allowed before a digit or point.
void skipPlus(std::string_view& text) {
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
}

// Leading white space, an optional sign and the longest run of digits that
// forms an int; `text` is advanced past it. False when nothing converts or
// the number does not fit.
bool readInt(std::string_view& text, int& value) {
    skipSpace(text);
    skipPlus(text);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The longest decimal prefix after leading white space; false when nothing
// converts or the number lies outside the range of a float.
bool readFloat(std::string_view text, float& value) {
    skipSpace(text);
    skipPlus(text);
#if defined(__cpp_lib_to_chars)
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return error == std::errc{};
#else
    // The browser's C++ library reads no floating point with from_chars. Its
    // strtof has the one fixed "C" locale there; given only the characters of
    // a decimal number, it reads what from_chars would.
    const std::size_t length = std::min(text.find_first_not_of("0123456789.eE+-"), text.size());
    const std::string number(text.substr(0, length));
    char* end = nullptr;
    errno = 0;
    const float read = std::strtof(number.c_str(), &end);
    if (end == number.c_str() || errno == ERANGE) return false;
    value = read;
    return true;
#endif
}

// "key:<code>", "pad:<index><one character><button>", anything else: unbound.
// A number that cannot be read is 0.
Binding readBinding(std::string_view value) {
    std::size_t colon = value.find(':');
    std::string_view kind = value.substr(0, colon);
    std::string_view numbers = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (kind == "key") {
        int code = 0;
        if (!readInt(numbers, code)) code = 0;
        return Binding{Binding::Key, code, 0};
    }
    if (kind == "pad") {
        int pad = 0, button = 0;
        if (!readInt(numbers, pad)) return Binding{Binding::Pad, 0, 0};  // a failed read stops the rest
        if (!numbers.empty()) {
            numbers.remove_prefix(1);  // the separator
            if (!readInt(numbers, button)) button = 0;
        }
        return Binding{Binding::Pad, button, pad};
    }
    return Binding{};
}

void writeBinding(std::string& out, const Binding& binding) {
    switch (binding.kind) {
        case Binding::Key: out += "key:" + std::to_string(binding.code); break;
        case Binding::Pad: out += "pad:" + std::to_string(binding.pad) + ":" + std::to_string(binding.code); break;
        default: out += "none"; break;
    }
}

//-----------------------------------------------------------------------------
// Loading: applyLine, forEachLine
//-----------------------------------------------------------------------------

// The string fields by their keys, in the order of the file.
struct TextField {
    const char* key;
    std::string Settings::*field;
};
const TextField TEXT_FIELDS[] = {
    {"onlineName", &Settings::onlineName},       {"server", &Settings::server},
    {"onlineAccount", &Settings::onlineAccount}, {"onlineToken", &Settings::onlineToken},
    {"updates", &Settings::updates},
};

// "p1.rotLeft" -> player 0, RotLeft; false for anything else.
bool bindingKey(std::string_view key, int& player, int& action) {
    if (key.size() < 3 || key[0] != 'p' || key[2] != '.') return false;
    if (key[1] != '1' && key[1] != '2') return false;
    player = key[1] - '1';
    std::string_view word = key.substr(3);
    for (action = 0; action < stapix::ACTION_COUNT; ++action) {
        if (word == ACTION_KEYS[action]) return true;
    }
    return false;
}

// The handling lines: "p1." or "p2." followed by one of these words.
struct HandlingField {
    const char* word;
    int Handling::*field;
};
const HandlingField HANDLING_FIELDS[] = {
    {"repeatDelay", &Handling::repeatDelay},
    {"repeatInterval", &Handling::repeatInterval},
    {"softDropInterval", &Handling::softDropInterval},
};
constexpr int SOFT_DROP_FIELD = 2;

// "p2.repeatDelay" -> player 1, field 0; false for anything else.
bool handlingKey(std::string_view key, int& player, int& field) {
    if (key.size() < 3 || key[0] != 'p' || key[2] != '.' || (key[1] != '1' && key[1] != '2')) return false;
    player = key[1] - '1';
    for (field = 0; field < static_cast<int>(std::size(HANDLING_FIELDS)); ++field) {
        if (key.substr(3) == HANDLING_FIELDS[field].word) return true;
    }
    return false;
}

// What a load has seen beyond the values themselves.
struct LoadState {
    bool softDropRead[BINDING_PLAYERS] = {};
};

void applyLine(Settings& settings, LoadState& state, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file with Windows line ends
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view key = line.substr(0, equals);  // exact: "volume " is not "volume"
    std::string_view value = line.substr(equals + 1);

    if (key == "volume") {
        float volume = 0;
        if (readFloat(value, volume)) settings.volume = volume;
        return;
    }
    if (key == "unlockedLevel") {
        int level = 0;
        if (readInt(value, level)) settings.unlockedLevel = level;
        return;
    }
    for (const TextField& text : TEXT_FIELDS) {
        if (key == text.key) {
            settings.*text.field = value;
            return;
        }
    }
    if (key == "effects") {
        float effects = 0;
        if (readFloat(value, effects)) settings.effects = effects;
        return;
    }
    int player = 0, field = 0;
    if (handlingKey(key, player, field)) {
        int ms = 0;
        if (!readInt(value, ms)) return;
        settings.handling[player].*HANDLING_FIELDS[field].field = ms;
        if (field == SOFT_DROP_FIELD) state.softDropRead[player] = true;
        return;
    }
    int action = 0;
    if (bindingKey(key, player, action)) settings.bindings[player][action] = readBinding(value);
}

// Calls apply(line) for every line of the file without its line feed; lines
// longer than MAX_LINE are skipped.
template <typename Apply>
void forEachLine(std::FILE* file, Apply apply) {
    std::string line;
    bool overlong = false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        std::string_view rest(chunk, count);
        while (!rest.empty()) {
            std::size_t newline = rest.find('\n');
            std::string_view piece = rest.substr(0, newline);
            if (!overlong && line.size() + piece.size() <= MAX_LINE) {
                line += piece;
            } else {
                overlong = true;
                line.clear();
            }
            if (newline == std::string_view::npos) break;
            if (!overlong) apply(std::string_view(line));
            line.clear();
            overlong = false;
            rest.remove_prefix(newline + 1);
        }
    }
    if (!overlong && !line.empty()) apply(std::string_view(line));  // the last line may lack its line feed
}

// Values the game cannot use fall back to their defaults (NaN included); the
// later values are brought into their ranges instead.
void clampToDefaults(Settings& settings, const LoadState& state) {
    if (!(settings.volume >= 0.0f && settings.volume <= 1.0f)) settings.volume = DEFAULT_VOLUME;
    if (settings.unlockedLevel < 1 || settings.unlockedLevel > stapix::LEVEL_COUNT) settings.unlockedLevel = 1;
    if (std::isnan(settings.effects)) settings.effects = DEFAULT_EFFECTS_VOLUME;
    settings.effects = std::clamp(settings.effects, 0.0f, 1.0f);
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        Handling& handling = settings.handling[player];
        if (!state.softDropRead[player]) handling.softDropInterval = handling.repeatInterval;
        handling = clampHandling(handling);
    }
}

//-----------------------------------------------------------------------------
// Saving: fileText
//-----------------------------------------------------------------------------

std::string fileText(const Settings& settings) {
    char volume[32];
    std::snprintf(volume, sizeof volume, "%g", static_cast<double>(settings.volume));  // "0.3", "1"
    std::string out;
    out += "volume=" + std::string(volume) + "\n";
    out += "unlockedLevel=" + std::to_string(settings.unlockedLevel) + "\n";
    for (const TextField& text : TEXT_FIELDS) out += std::string(text.key) + "=" + settings.*text.field + "\n";
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        for (int action = 0; action < stapix::ACTION_COUNT; ++action) {
            out += "p" + std::to_string(player + 1) + "." + ACTION_KEYS[action] + "=";
            writeBinding(out, settings.bindings[player][action]);
            out += "\n";
        }
    }
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        for (const HandlingField& field : HANDLING_FIELDS) {
            out += "p" + std::to_string(player + 1) + "." + field.word + "=" +
                   std::to_string(settings.handling[player].*field.field) + "\n";
        }
    }
    char effects[32];
    std::snprintf(effects, sizeof effects, "%g", static_cast<double>(settings.effects));
    out += "effects=" + std::string(effects) + "\n";
    return out;
}

}  // namespace

void Settings::resetControls() {
    for (int player = 0; player < BINDING_PLAYERS; ++player) {
        for (int action = 0; action < stapix::ACTION_COUNT; ++action) bindings[player][action] = DEFAULT_BINDINGS[player][action];
    }
}

void Settings::resetHandling() {
    for (Handling& player : handling) player = Handling{};
}

Handling clampHandling(Handling handling) {
    handling.repeatDelay = std::clamp(handling.repeatDelay, 0, MAX_REPEAT_DELAY);
    handling.repeatInterval = std::clamp(handling.repeatInterval, 0, MAX_REPEAT_INTERVAL);
    handling.softDropInterval = std::clamp(handling.softDropInterval, 0, MAX_REPEAT_INTERVAL);
    return handling;
}

void Settings::load() {
    *this = defaults();
    LoadState state;
    std::FILE* file = std::fopen((platform::configDir() / SETTINGS_FILE).string().c_str(), "rb");
    if (file != nullptr) {
        forEachLine(file, [this, &state](std::string_view line) { applyLine(*this, state, line); });
        std::fclose(file);
    }
    clampToDefaults(*this, state);
}

void Settings::save() const {
    std::error_code ignored;
    std::filesystem::create_directories(platform::configDir(), ignored);
    platform::replaceTextFile(platform::configDir() / SETTINGS_FILE, fileText(*this));  // a failure keeps the old file
}
