// A local versus game is always a match of the local tournament: the play
// screen calls these when the match ends with a winner (1 for the first
// name, 2 for the second) and when the players leave it before the end
// ("Match abbrechen"). The tournament records the result or puts the match
// back into its bracket here; both save the bracket at once.

#include "app/app.h"

void versusMatchFinished(App& app, int winner) { app.tournament.finishActive(winner); }

void versusMatchAborted(App& app) { app.tournament.abortActive(); }
