// What the environment may change about the game's window, for machines that
// draw in software (Mesa's llvmpipe, as in many virtual machines), where
// there is neither vertical sync nor cheap multisampling (README, Install).
#pragma once

namespace window_options {

inline constexpr int FRAMES_PER_SECOND = 144;

// STAPIX_MSAA: "0" switches 4x multisampling off; anything else, or no
// value (null), keeps it.
bool multisampling(const char* setting);

// STAPIX_FPS: a whole number from 1 to 144 that the frame loop aims at
// instead of 144; anything else, or no value (null), keeps 144. Without
// vertical sync a software renderer otherwise draws as many frames as a core
// allows.
int framesPerSecond(const char* setting);

}  // namespace window_options
