// Start-up and shut-down of the App, texture loading, and the backgrounds
// drawn at the window's size.
//
// Start-up runs in a fixed order (window and audio, asset folder, font,
// pictures, window icon, music, then the stored data of the other
// subsystems); shut-down releases in reverse. Both are also safe when
// start-up stopped half-way.

#include "app/app.h"

#include "app/game_server.h"
#include "app/input.h"
#include "app/layout.h"
#include "app/window_options.h"
#include "platform/program.h"
#include "ui/ui.h"

#include <cstdlib>

namespace {

struct PictureFile {
    Texture App::*texture;
    const char* path;
    bool smooth;  // drawn at many sizes: mipmaps and trilinear filtering
};

struct BackdropFile {
    Backdrop App::*backdrop;
    const char* path;
    bool smooth;
};

const BackdropFile BACKDROPS[] = {
    {&App::background, "pics/bg.png", true},
    {&App::backgroundBlur, "pics/bg_blur.png", false},
};

const PictureFile PICTURES[] = {
    {&App::title, "pics/title.png", true},
    {&App::titleBottom, "pics/titlebottom.png", true},
    {&App::crest, "pics/wappen.png", true},
};

constexpr int ICON_WIDTH = 52;
constexpr int ICON_HEIGHT = 64;

// "assets/" next to the program, else "assets/" in the working directory,
// else the shared data folder of an installed game (/usr/share/velbrin-stapix/
// for /usr/games/velbrin-stapix); "assets/" when there is none of them.
std::string findAssetDir() {
    const std::string programFolder = platform::programDir();
    if (!programFolder.empty() && DirectoryExists((programFolder + "assets/").c_str())) return programFolder + "assets/";
    if (DirectoryExists("assets")) return "assets/";
    const std::string installed = programFolder + STAPIX_INSTALLED_ASSET_DIR;
    if (!programFolder.empty() && DirectoryExists(installed.c_str())) return installed;
    return "assets/";
}

// The window's flags. 4x multisampling smooths the edges of the rounded
// panels and the text; STAPIX_MSAA=0 turns it off (app/window_options.h).
unsigned int windowFlags() {
    unsigned int flags = FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT;
    if (window_options::multisampling(std::getenv("STAPIX_MSAA"))) flags |= FLAG_MSAA_4X_HINT;
    return flags;
}

void unloadIfLoaded(Texture& texture) {
    if (texture.id != 0) UnloadTexture(texture);
    texture = Texture{};
}

}  // namespace

// The session gets its transport before anything else starts (it opens nothing yet).
App::App() : session(gameTransport()) {
    try {
        startUp();
    } catch (...) {
        shutDown();  // the destructor does not run for a half-built object
        throw;
    }
}

App::~App() { shutDown(); }

void App::startUp() {
    // 1. The members have their initial values (see app.h).
    // 2. Window and audio. raylib reports only warnings: the program keeps no log.
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(windowFlags());
    InitWindow(static_cast<int>(CANVAS_WIDTH), static_cast<int>(CANVAS_HEIGHT), "Velbrin Stapix");
    windowOpen = IsWindowReady();
    if (!windowOpen) return;  // nothing can be loaded without a graphics context
    platform::keepGamepadLibraryLoaded();  // CloseWindow must not unload it (see platform/program.h)
    SetWindowMinSize(640, 360);
    SetExitKey(KEY_NULL);  // Escape belongs to the screens
    startCountingMousePresses();  // a click shorter than a frame still counts
    SetTargetFPS(window_options::framesPerSecond(std::getenv("STAPIX_FPS")));
    InitAudioDevice();
    audioOpen = IsAudioDeviceReady();  // no sound card (or a test machine): the game runs silent
    // 3. Asset folder.
    assetDir = findAssetDir();
    // 4. The UI font (the built-in font when the file is missing).
    ui::loadFont(assetDir + "fonts/NotoSans-Bold.ttf");
    // 5.-7. Pictures, window icon, music.
    loadPictures();
    loadWindowIcon();
    openMusic();
    loadSoundEffects();
    // 8. The settings and personal bests, then the tournament.
    settings.load();
    records.load();
    tournament.load();
    // 9. What an earlier update installation left behind; a cut-short one is rolled back.
    // 10. The updater, which checks at once, when update checking is on.
    if (cleanUpEarlierUpdate()) startUpdater();
    // 11. The music volume from the settings.
    if (musicLoaded) SetMusicVolume(music, settings.volume);
}

void App::shutDown() {
    // A game the window closed on is an abandoned game: it is kept as well.
    finishRecording(*this, false);
    if (screen == Game && play.mode == PlayScreen::OnlineMatch)
        keepOnlineReplay(play.playerNames, play.stats[0].playedMs);
    if (session.watching) keepWatchedReplay();
    updater.reset();  // first: it waits for an installation that is running
    forgetPasswords();
    if (controls.volumeUnsaved) settings.save();  // the window closed in the middle of a drag of the volume
    if (windowOpen) {  // textures live in the window's graphics context
        for (const PictureFile& picture : PICTURES) unloadIfLoaded(this->*picture.texture);
        for (const BackdropFile& file : BACKDROPS) {
            Backdrop& backdrop = this->*file.backdrop;
            unloadIfLoaded(backdrop.picture);
            unloadIfLoaded(backdrop.atWindowSize);
        }
        for (Texture& block : blocks) unloadIfLoaded(block);
    }
    if (controls.effectsUnsaved) settings.save();
    unloadSoundEffects();
    if (musicLoaded) UnloadMusicStream(music);
    musicLoaded = false;
    music = Music{};
    musicData.clear();  // after the stream that read it
    ui::unloadFont();
    if (audioOpen) CloseAudioDevice();
    audioOpen = false;
    if (windowOpen) {
        stopCountingMousePresses();
        CloseWindow();
    }
    windowOpen = false;
}

Texture App::loadTexture(const std::string& relativePath, bool smooth) {
    std::string path = assetDir + relativePath;
    if (!FileExists(path.c_str())) return Texture{};
    Texture texture = LoadTexture(path.c_str());
    if (texture.id == 0) return texture;  // unreadable picture: drawn as a fallback
    if (smooth) {
        GenTextureMipmaps(&texture);
        SetTextureFilter(texture, TEXTURE_FILTER_TRILINEAR);
    } else {
        SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
    }
    return texture;
}

void App::loadPictures() {
    for (const PictureFile& picture : PICTURES) this->*picture.texture = loadTexture(picture.path, picture.smooth);
    for (const BackdropFile& file : BACKDROPS) (this->*file.backdrop).picture = loadTexture(file.path, file.smooth);
    for (int n = 1; n <= BLOCK_PICTURES; ++n) blocks[n - 1] = loadTexture("pics/block" + std::to_string(n) + ".png", false);
}

// Each backdrop's picture is drawn into a render target of the window's size,
// read back and kept as an ordinary texture: llvmpipe waits for the frame
// drawn before whenever a render target's texture is sampled.
void App::fitBackdropsToWindow() {
    int width = GetScreenWidth();
    int height = GetScreenHeight();
    for (const BackdropFile& file : BACKDROPS) {
        Backdrop& backdrop = this->*file.backdrop;
        Texture& drawn = backdrop.atWindowSize;
        if (backdrop.picture.id == 0 || (drawn.width == width && drawn.height == height)) continue;
        unloadIfLoaded(drawn);
        if (width <= 0 || height <= 0) continue;  // minimised
        RenderTexture2D target = LoadRenderTexture(width, height);
        if (target.id == 0) continue;
        const Texture& picture = backdrop.picture;
        float pictureWidth = static_cast<float>(picture.width);
        float pictureHeight = static_cast<float>(picture.height);
        Camera2D windowPixels = {};
        windowPixels.zoom = 1;
        Rectangle cover = coverDestination(pictureWidth, pictureHeight, static_cast<float>(width),
                                           static_cast<float>(height), windowPixels);
        BeginTextureMode(target);
        ClearBackground(BLANK);
        DrawTexturePro(picture, Rectangle{0, 0, pictureWidth, pictureHeight}, cover, Vector2{0, 0}, 0, WHITE);
        EndTextureMode();
        Image pixels = LoadImageFromTexture(target.texture);
        UnloadRenderTexture(target);
        if (pixels.data == nullptr) continue;
        drawn = LoadTextureFromImage(pixels);
        UnloadImage(pixels);
        SetTextureFilter(drawn, TEXTURE_FILTER_POINT);  // copied pixel for pixel
    }
}

void App::loadWindowIcon() {
    std::string path = assetDir + "pics/wappen.png";
    if (!FileExists(path.c_str())) return;
    Image icon = LoadImage(path.c_str());
    if (icon.data == nullptr) return;
    ImageResize(&icon, ICON_WIDTH, ICON_HEIGHT);
    ImageFormat(&icon, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);  // the only format a window icon takes
    SetWindowIcon(icon);
    UnloadImage(icon);
}

void App::openMusic() {
    std::string path = assetDir + "audio/bgm.mp3";
    // Without an audio device raylib opens the file but has no buffer to play it.
    if (!audioOpen || !FileExists(path.c_str())) return;
    int size = 0;
    unsigned char* bytes = LoadFileData(path.c_str(), &size);
    if (bytes == nullptr) return;
    musicData.assign(bytes, bytes + size);
    UnloadFileData(bytes);
    music = LoadMusicStreamFromMemory(".mp3", musicData.data(), static_cast<int>(musicData.size()));
    musicLoaded = IsMusicValid(music) && music.stream.buffer != nullptr;
    if (!musicLoaded) {
        if (IsMusicValid(music)) UnloadMusicStream(music);
        music = Music{};
        musicData.clear();
        return;
    }
    music.looping = true;
}
