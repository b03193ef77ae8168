// The solo selection: the endless mode and the ten levels, of which only the
// unlocked ones start a game, each with the player's best ("Bestwert").

#include <cstdio>
#include <string>

#include "app/app.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

constexpr Rectangle SOLO_PANEL = {310, 125, 660, 470};
constexpr int LEVELS_PER_ROW = 5;

// Texts longer than a short string, built once instead of every frame.
const std::string SOLO_HEADLINE = "Modus & Level w\u00e4hlen";
const std::string GOAL_LINE = "W\u00e4hle ein Level (Ziel: 10.000 Pkt.) oder spiele den Endlos-Modus!";
const std::string BACK_LABEL = "Zur\u00fcck zum Hauptmen\u00fc";

constexpr float BEST_SIZE = 13;

// The button of level i (1..10): two rows of five, each with its best under it.
Rectangle levelButtonPlace(int level) {
    int index = level - 1;
    return Rectangle{340 + 122 * static_cast<float>(index % LEVELS_PER_ROW),
                     348 + 96 * static_cast<float>(index / LEVELS_PER_ROW), 112, 66};
}

// "Bestwert 10300" and, once the level was won, the fastest time to its goal.
void drawLevelBest(Rectangle button, int score, int timeMs) {
    char line[48] = "Bestwert \u2013";
    if (score > 0) std::snprintf(line, sizeof line, "Bestwert %d", score);
    Color color = ui::hex(palette::NOTICE, 1);
    ui::textCenteredFit(line, Rectangle{button.x, button.y + button.height + 2, button.width, 14}, BEST_SIZE, 10, color);
    if (timeMs <= 0) return;
    char time[12];
    formatTime(timeMs, time, sizeof time);
    std::snprintf(line, sizeof line, "Ziel in %s", time);
    ui::textCenteredFit(line, Rectangle{button.x, button.y + button.height + 15, button.width, 14}, BEST_SIZE, 10,
                        color);
}

}  // namespace

void App::drawSoloSelect() {
    blurPanel(SOLO_PANEL, ui::hex(palette::PANEL_FILL, 0.8f), ui::hex(palette::PANEL_BORDER, 1));
    ui::textCentered(SOLO_HEADLINE, Rectangle{310, 150, 660, 40}, 32, WHITE);
    ui::textCentered(GOAL_LINE, Rectangle{310, 194, 660, 24}, 18, ui::hex(palette::SECONDARY_TEXT, 1));

    if (ui::button(Rectangle{340, 234, 600, 58}, "ENDLOS MODUS", ui::hex(palette::ENDLESS_FILL, 1), WHITE, 26)) {
        play.mode = PlayScreen::Endless;
        startGame(*this);
        return;  // the game screen is drawn from the next frame on
    }

    ui::text("Level Kampagne", 340, 312, 22, WHITE);
    if (records.endlessScore > 0) {
        char best[48];
        std::snprintf(best, sizeof best, "Bestwert Endlos: %d", records.endlessScore);
        std::string text(best);
        ui::text(text, 940 - ui::measure(text, 16).x, 316, 16, ui::hex(palette::NOTICE, 1));
    }
    for (int i = 1; i <= stapix::LEVEL_COUNT; ++i) {
        bool unlocked = i <= settings.unlockedLevel;
        std::string label = "Lvl " + std::to_string(i) + "\n" +
                            (unlocked ? std::to_string(static_cast<int>(stapix::levelSpeed(i))) + " ms" : "Gesperrt");
        bool clicked = unlocked ? ui::button(levelButtonPlace(i), label, ui::hex(palette::ACCENT, 1),
                                             ui::hex(palette::SHADE, 1), 20)
                                : ui::button(levelButtonPlace(i), label, ui::hex(0x444444, 1),
                                             ui::hex(palette::HINT_TEXT, 1), 20, false);
        if (unlocked) drawLevelBest(levelButtonPlace(i), records.soloScore[i], records.soloTimeMs[i]);
        if (clicked) {
            play.mode = PlayScreen::Solo;
            play.level = i;
            startGame(*this);
            return;
        }
    }

    if (ui::button(Rectangle{340, 544, 260, 42}, BACK_LABEL, ui::hex(palette::QUIET_FILL, 1), WHITE, 18, true,
                   ui::hex(palette::QUIET_BORDER, 1))) {
        screen = MainMenu;
    }
}
