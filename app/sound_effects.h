// The game's sound effects and the files they are loaded from, in the asset
// folder. The asset generator (tools/assetgen/sounds.cpp) makes one file per
// effect from this same table; the game plays them on what happens in a match
// and on button clicks. A file that is missing leaves its effect silent.
#pragma once

enum class SoundEffect : int {
    Move,      // the piece moved a column
    Rotate,    // the piece turned
    Hold,      // the piece went into the hold slot
    HardDrop,  // the piece fell to the floor at once
    Lock,      // the piece locked without clearing a line
    Clear1,    // one to four lines cleared, rising
    Clear2,
    Clear3,
    Clear4,
    Garbage,   // garbage rows came in from below
    Tick,      // a countdown numeral
    Go,        // the countdown's "GO!"
    LevelWon,  // a solo level completed, or an online match won
    GameOver,  // the game is lost
    Click,     // a button was pressed
};
inline constexpr int SOUND_EFFECT_COUNT = 15;

inline constexpr const char* SOUND_EFFECT_FILES[SOUND_EFFECT_COUNT] = {
    "audio/move.wav",   "audio/rotate.wav", "audio/hold.wav",     "audio/harddrop.wav", "audio/lock.wav",
    "audio/clear1.wav", "audio/clear2.wav", "audio/clear3.wav",   "audio/clear4.wav",   "audio/garbage.wav",
    "audio/tick.wav",   "audio/go.wav",     "audio/levelwon.wav", "audio/gameover.wav", "audio/click.wav",
};

// The line-clear effect for a number of lines (1..4; more counts as four).
constexpr SoundEffect clearEffect(int lines) {
    if (lines >= 4) return SoundEffect::Clear4;
    if (lines <= 1) return SoundEffect::Clear1;
    return static_cast<SoundEffect>(static_cast<int>(SoundEffect::Clear1) + lines - 1);
}
