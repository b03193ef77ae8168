// One player's column on the game screen: the name line, the HOLD and NEXT
// previews and the board with its locked cells, the ghost and the falling
// piece. Every mode draws its players this way, the online match included.
//
// A locked cell is drawn as its own slice of its piece's picture, turned by
// the rotation the piece had when it locked, so a locked piece looks like the
// picture it came from; without the pictures cells are plain coloured squares.

#include "app/play_screen.h"

#include "app/app.h"
#include "ui/palette.h"
#include "ui/ui.h"

namespace {

// Colour of each cell id without a picture; index 8 is garbage.
constexpr unsigned PIECE_COLORS[] = {0x000000, 0x00F0F0, 0x0000F0, 0xF0A000, 0xF0F000,
                                     0x00F000, 0xA000F0, 0xF00000, 0x777777};
constexpr unsigned CELL_OUTLINE = 0x111111;
constexpr unsigned PREVIEW_BORDER = palette::QUIET_FILL;
constexpr unsigned PREVIEW_LABEL = palette::HINT_TEXT;
constexpr unsigned BOARD_BORDER_COLOR = palette::PANEL_BORDER;
constexpr unsigned FIRST_PLAYER_COLOR = palette::FIRST_PLAYER;
constexpr unsigned SECOND_PLAYER_COLOR = palette::SECOND_PLAYER;

constexpr float NAME_WIDTH = 120;
constexpr float HOLD_Y = 164, NEXT_Y = 311;
constexpr float PREVIEW_WIDTH = 110, PREVIEW_HEIGHT = 132;
constexpr float PREVIEW_AREA = 96;  // the piece is centred in this square
constexpr float PREVIEW_CELL = 22;
constexpr Rectangle BOARD_PANEL_SIZE = {0, BOARD_TOP, 2 * BOARD_BORDER + stapix::COLUMNS * CELL_SIZE,
                                        2 * BOARD_BORDER + stapix::ROWS * CELL_SIZE};

// Ids from a server may be anything: unknown ids are drawn like garbage.
Color pieceColor(int id) {
    if (id < 1 || id > stapix::GARBAGE) id = stapix::GARBAGE;
    return ui::hex(PIECE_COLORS[id], 1);
}

void plainCell(int id, Rectangle square) {
    DrawRectangleRec(square, pieceColor(id));
    DrawRectangleLinesEx(square, 1, ui::hex(CELL_OUTLINE, 1));
}

bool isPiece(int id) { return id >= 1 && id <= stapix::PIECE_COUNT; }

constexpr int PLAIN_PASS = stapix::PIECE_COUNT + 1;  // after the seven pictures

// The parts of a seat's column, below.
void drawPreview(const App& app, int pieceId, float x, float y, const char* label);
void drawBoard(const App& app, const stapix::Player& player, float left);
void drawCell(const App& app, std::int32_t cell, Rectangle square);
int cellPass(const App& app, int id);  // which drawing pass of a board draws cells of this id

void drawPlayerColumn(App& app, int index) {
    PlayScreen& play = app.play;
    std::span<const stapix::Player> shown = shownPlayers(play);
    const stapix::Player& player = shown[index];
    int count = static_cast<int>(shown.size());
    float side = sideColumnX(index, count);

    const std::string* name = &play.playerNames[player.id == 2 ? 1 : 0];
    std::string soloName;
    if (play.mode == PlayScreen::Endless) {
        soloName = "Endlos Modus";
        name = &soloName;
    } else if (play.mode == PlayScreen::Solo) {
        soloName = "Solo - Level " + std::to_string(play.level);
        name = &soloName;
    }
    drawSeatColumn(app, player, *name, index, count);
    drawStats(app, index, side);
}

}  // namespace

bool drawBoards(App& app) {
    int count = static_cast<int>(shownPlayers(app.play).size());
    if (count == 0) return false;
    app.blurPanel(boardsArea(count), ui::hex(0x0F111A, 0.75f), BLANK);
    for (int i = 0; i < count; ++i) drawPlayerColumn(app, i);
    return true;
}

void drawSeatColumn(const App& app, const stapix::Player& player, const std::string& name, int index, int count) {
    float side = sideColumnX(index, count);
    // Shrunk from 20 by at most eight steps, then cut: a name never runs into the board.
    Rectangle nameLine = {side - 5, BOARD_TOP, NAME_WIDTH, 26};
    ui::textCenteredFit(name, nameLine, 20, 12, ui::hex(player.id == 1 ? FIRST_PLAYER_COLOR : SECOND_PLAYER_COLOR, 1));

    drawPreview(app, player.hold, side, HOLD_Y, "HOLD");
    drawPreview(app, player.next, side, NEXT_Y, "NEXT");
    drawBoard(app, player, boardX(index, count));
}

namespace {

void drawPreview(const App& app, int pieceId, float x, float y, const char* label) {
    Rectangle box = {x, y, PREVIEW_WIDTH, PREVIEW_HEIGHT};
    ui::panel(box, 0, BLANK, ui::hex(PREVIEW_BORDER, 1), 2);
    ui::textCentered(label, Rectangle{x, y + 6, PREVIEW_WIDTH, 18}, 14, ui::hex(PREVIEW_LABEL, 1));
    if (!isPiece(pieceId)) return;

    const stapix::Bounds& bounds = stapix::baseBounds(pieceId);
    float width = static_cast<float>(bounds.width) * PREVIEW_CELL;
    float height = static_cast<float>(bounds.height) * PREVIEW_CELL;
    float left = x + 7 + (PREVIEW_AREA - width) / 2;
    float top = y + 30 + (PREVIEW_AREA - height) / 2;
    const Texture& picture = app.blocks[pieceId - 1];
    if (picture.id != 0) {
        Rectangle source = {0, 0, static_cast<float>(picture.width), static_cast<float>(picture.height)};
        DrawTexturePro(picture, source, Rectangle{left, top, width, height}, Vector2{0, 0}, 0, WHITE);
        return;
    }
    const stapix::Shape& shape = stapix::baseShape(pieceId);
    for (int r = bounds.minRow; r <= bounds.maxRow; ++r) {
        for (int c = bounds.minCol; c <= bounds.maxCol; ++c) {
            if (shape.cells[r][c] == 0) continue;
            plainCell(pieceId, Rectangle{left + static_cast<float>(c - bounds.minCol) * PREVIEW_CELL,
                                         top + static_cast<float>(r - bounds.minRow) * PREVIEW_CELL, PREVIEW_CELL,
                                         PREVIEW_CELL});
        }
    }
}

void drawBoard(const App& app, const stapix::Player& player, float left) {
    const PlayScreen& play = app.play;
    Rectangle panel = BOARD_PANEL_SIZE;
    panel.x = left;
    ui::panel(panel, 6, ui::hex(palette::SHADE, 0.85f), ui::hex(BOARD_BORDER_COLOR, 1), BOARD_BORDER);

    // One pass per picture, then one for the plain squares: every change of
    // texture costs the renderer a draw call of its own.
    for (int pass = 1; pass <= PLAIN_PASS; ++pass) {
        for (int row = 0; row < stapix::ROWS; ++row) {
            for (int col = 0; col < stapix::COLUMNS; ++col) {
                std::int32_t cell = player.board[row][col];
                if (stapix::cellOccupied(cell) && cellPass(app, stapix::cellPiece(cell)) == pass) {
                    drawCell(app, cell, cellRect(left, row, col));
                }
            }
        }
    }
    if (player.piece == 0) return;

    const stapix::Shape& shape = player.shape;
    const stapix::Engine& rules = play.match.engine;  // the ghost and cell values draw no random numbers
    int ghostRow = rules.ghostY(player);
    for (int r = 0; r < shape.size; ++r) {
        for (int c = 0; c < shape.size; ++c) {
            if (shape.cells[r][c] == 0) continue;
            int col = player.x + c;
            if (col < 0 || col >= stapix::COLUMNS) continue;
            int ghost = ghostRow + r;
            if (ghostRow != player.y && ghost >= 0 && ghost < stapix::ROWS) {
                Rectangle square = cellRect(left, ghost, col);
                DrawRectangleRec(square, ui::hex(palette::TEXT, 0.25f));
                DrawRectangleLinesEx(square, 1, WHITE);
            }
        }
    }
    for (int r = 0; r < shape.size; ++r) {
        for (int c = 0; c < shape.size; ++c) {
            int row = player.y + r, col = player.x + c;
            if (shape.cells[r][c] == 0 || row < 0 || row >= stapix::ROWS || col < 0 || col >= stapix::COLUMNS) continue;
            drawCell(app, rules.pieceCell(player, r, c), cellRect(left, row, col));
        }
    }
}

// The cell's slice of its piece picture (bytes 2 and 3 say which), turned by
// byte 1 quarter turns about the square's centre.
int cellPass(const App& app, int id) { return isPiece(id) && app.blocks[id - 1].id != 0 ? id : PLAIN_PASS; }

void drawCell(const App& app, std::int32_t cell, Rectangle square) {
    int id = stapix::cellPiece(cell);
    if (cellPass(app, id) == PLAIN_PASS) {
        plainCell(id, square);
        return;
    }
    const Texture& picture = app.blocks[id - 1];
    const stapix::Bounds& bounds = stapix::baseBounds(id);
    float sliceWidth = static_cast<float>(picture.width) / static_cast<float>(bounds.width);
    float sliceHeight = static_cast<float>(picture.height) / static_cast<float>(bounds.height);
    Rectangle source = {static_cast<float>(stapix::cellColumn(cell)) * sliceWidth,
                        static_cast<float>(stapix::cellRow(cell)) * sliceHeight, sliceWidth, sliceHeight};
    Vector2 half = {square.width / 2, square.height / 2};
    Rectangle destination = {square.x + half.x, square.y + half.y, square.width, square.height};
    float degrees = static_cast<float>(stapix::cellRotation(cell) % 4) * 90;
    DrawTexturePro(picture, source, destination, half, degrees, WHITE);
}

}  // namespace
