// The immediate-mode widget toolkit: every frame the screens call these with
// a rectangle in logical canvas units and act on what they return.
#pragma once

#include <string>

#include "raylib.h"

namespace ui {

Color hex(unsigned rgb, float alpha);

void loadFont(const std::string& path);
void unloadFont();

void beginFrame(Vector2 mouse);
void endFrame();
void setInputEnabled(bool enabled);
bool inputEnabled();
Vector2 mouse();
bool hovered(Rectangle r);
bool clicked(Rectangle r);

Vector2 measure(const std::string& text, float size);
void text(const std::string& text, float x, float y, float size, Color color);
void textCentered(const std::string& text, Rectangle r, float size, Color color);

void rect(Rectangle r, float radius, Color color);
void rectLines(Rectangle r, float radius, float thickness, Color color);
void panel(Rectangle r, float radius, Color fill, Color border, float borderWidth);

bool button(Rectangle r, const std::string& label, Color base, Color textColor, float fontSize,
            bool enabled = true, Color border = {0, 0, 0, 0});
void textField(Rectangle r, std::string& value, int id, int& focusedId, int maxLength, bool password,
               const std::string& placeholder);
float slider(Rectangle r, float value, float step, bool& dragging);

// Pure helpers behind the widgets, exposed for the tests.
float roundness(float radius, float width, float height);
int codepointCount(const std::string& utf8);
void popCodepoint(std::string& utf8);
bool appendCodepoint(std::string& utf8, int codepoint, int maxLength);
float sliderValue(float mouseX, Rectangle r, float step);
// Top y of the first of `lineCount` centred lines of height 1.15*size in r.
float firstLineTop(Rectangle r, int lineCount, float size);
// Fill colour of a button (hover brightening, disabled fading).
Color buttonFill(Color base, bool hovered, bool enabled);

}  // namespace ui
