// The self-update in the App: the updater's start-up after the clean-up of an
// earlier installation, and the banner on the main menu that offers a new
// version, shows its download and offers the restart.

#include <algorithm>
#include <string>

#include "app/app.h"
#include "platform/program.h"
#include "platform/user_folder.h"
#include "settings/settings.h"
#include "ui/palette.h"
#include "ui/ui.h"
#include "update/update.h"

namespace {

constexpr Rectangle BANNER = {20, 548, 370, 128};
constexpr Rectangle BANNER_BUTTON = {38, 622, 334, 40};
constexpr Rectangle PROGRESS_TRACK = {38, 634, 334, 16};
constexpr float TEXT_X = 38;
constexpr int UPDATE_TIMEOUT_MS = 15000;
// The highest publish serial accepted from each update source, in the
// per-user folder: an installed update never replaces it, and every
// installation of the game that the player starts shares it.
const char* const SERIAL_FILE = "update-stand.txt";

}  // namespace

void UpdaterDeleter::operator()(update::Updater* updater) const { delete updater; }

bool App::cleanUpEarlierUpdate() {
    // An installed package is changed by its package manager alone: never
    // written to, never updated in place (also when root runs the game).
    if (SYSTEM_PACKAGE) return false;
    std::string folder = platform::programDir();
    if (folder.empty()) return false;  // no folder known: nothing to clean or update
    if (update::cleanup(folder)) {
        // An installation was cut short and its previous release is back, but
        // this process may run the program file that was rolled back.
        restartRequested = true;
        quitRequested = true;
        return false;
    }
    return !update::unfinishedInstallation(folder);  // a stuck roll-back is retried at the next start
}

void App::startUpdater() {
    if (std::string(APP_VERSION) == "dev") return;
    update::Updater::Options options;
    if (!update::parseSource(settings.updates, options.host, options.port, options.tls)) return;
    options.publicKey = UPDATE_PUBLIC_KEY;
    // Without the publisher's key nothing but TLS vouches for the downloaded program.
    if (!options.tls && options.publicKey.empty()) return;
    options.installDir = platform::programDir();
    options.system = update::systemName();
    options.currentVersion = APP_VERSION;
    options.timeoutMs = UPDATE_TIMEOUT_MS;
    options.serialFile = platform::configDir() / SERIAL_FILE;
    options.minimumSerial = UPDATE_SERIAL_FLOOR;
    updater.reset(new update::Updater(std::move(options)));
    updater->check();
}

void App::drawUpdateBanner() {
    if (!updater) return;
    int state = updater->state();
    bool failed = state == update::Updater::Failed;
    // A failed background check stays silent, unless the server offered a
    // release the game refuses: an old one served again, or one for another
    // system. The player should know that.
    bool shown = state == update::Updater::Available || state == update::Updater::Installing ||
                 state == update::Updater::Installed || (failed && (updateRequested || updater->refused()));
    if (!shown) return;

    blurPanel(BANNER, ui::hex(palette::PANEL_FILL, 0.88f), ui::hex(failed ? palette::DANGER : palette::GO, 1));
    const Color white = ui::hex(palette::TEXT, 1);
    const Color grey = ui::hex(palette::SECONDARY_TEXT, 1);
    std::string offered = updater->offeredVersion();

    if (state == update::Updater::Available) {
        ui::text("Neue Fassung verfügbar", TEXT_X, 562, 21, white);
        ui::text(offered + " – du hast " + APP_VERSION, TEXT_X, 590, 15, grey);
        if (ui::button(BANNER_BUTTON, "Jetzt aktualisieren", ui::hex(palette::GO, 1), ui::hex(palette::SHADE, 1), 20)) {
            updateRequested = true;
            updater->install();
        }
    } else if (state == update::Updater::Installing) {
        ui::text("Update wird geladen …", TEXT_X, 562, 21, white);
        ui::text(offered, TEXT_X, 590, 15, grey);
        float p = std::clamp(updater->progress(), 0.0f, 1.0f);
        ui::rect(PROGRESS_TRACK, 8, ui::hex(palette::QUIET_FILL, 1));
        Rectangle bar = PROGRESS_TRACK;
        bar.width *= p;
        if (bar.width > 0) ui::rect(bar, 8, ui::hex(palette::GO, 1));
        std::string percent = std::to_string(static_cast<int>(p * 100)) + " %";
        ui::text(percent, 372 - ui::measure(percent, 15).x, 590, 15, grey);
    } else if (state == update::Updater::Installed) {
        ui::text("Update installiert", TEXT_X, 562, 21, white);
        ui::text(offered + " ist bereit.", TEXT_X, 590, 15, grey);
        if (ui::button(BANNER_BUTTON, "Neu starten", ui::hex(palette::GO, 1), ui::hex(palette::SHADE, 1), 20)) {
            restartRequested = true;
            quitRequested = true;
        }
    } else {
        ui::text("Update fehlgeschlagen", TEXT_X, 560, 21, ui::hex(palette::ERROR_TEXT, 1));
        ui::text(wrapText(updater->error(), 13, 334), TEXT_X, 586, 13, ui::hex(0xCCCCCC, 1));
        if (ui::button(BANNER_BUTTON, "Nochmal versuchen", ui::hex(palette::QUIET_FILL, 1), white, 18, true,
                       ui::hex(palette::QUIET_BORDER, 1))) {
            updateRequested = false;
            updater->check();
        }
    }
}
