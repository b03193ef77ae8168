// The setup of a local tournament: the number of players (4, 8 or 16), their
// names, and "Turnierbaum erstellen", which builds the bracket. The name
// fields share App::focusedField, the one keyboard focus of all screens,
// with the field ids 0 up to the player count.
#pragma once

#include <string>
#include <vector>

class App;

struct TournamentSetupState {
    int count = 8;
    // One per player; a name nobody typed stays empty and the field shows
    // the player's default name ("Spieler N"), which the bracket then gets.
    std::vector<std::string> names;
};

// Keeps the names at `count` entries (empty for new ones).
void resizeSetupNames(App& app);
// "Lokales Turnier" on the main menu: the bracket if there is one, else the setup.
void openTournament(App& app);
// "Zurück" or Escape on the setup screen: the bracket if there is one, else the main menu.
void leaveTournamentSetup(App& app);
void drawTournamentSetup(App& app);
