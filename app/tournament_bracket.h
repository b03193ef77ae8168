// The bracket of the local tournament ("Turnierbaum"): all rounds with a card
// per match and its play button, the champion once the final is played, and
// "Turnier zurücksetzen" with its question before the tournament is deleted.
#pragma once

class App;

struct TournamentBracketState {
    bool confirmReset = false;  // "Turnier wirklich löschen?" is open
};

void drawTournamentBracket(App& app);
