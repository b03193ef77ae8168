// The measuring seam of the frame benchmark (bench/app): the frame calls the
// probe, when one is set, once per frame right before EndDrawing, where the
// frame's own work (update and drawing calls) ends and raylib's buffer swap,
// input polling and frame pacing begin. The game never sets one, so it costs
// one test of a null pointer a frame, and the benchmark links the same
// compiled App as the game instead of building it again.
#pragma once

using FrameProbe = void (*)();
inline FrameProbe frameProbe = nullptr;
