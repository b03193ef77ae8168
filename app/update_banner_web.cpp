// The self-update in the browser: there is none. The page is the update: a
// reload brings whatever version the server now serves.

#include "app/app.h"

void UpdaterDeleter::operator()(update::Updater*) const {}  // no updater is ever made here

bool App::cleanUpEarlierUpdate() { return false; }

void App::startUpdater() {}

void App::drawUpdateBanner() {}
