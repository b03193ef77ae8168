// The measuring seam of the frame benchmark (bench/app): a build with
// STAPIX_FRAME_PROBE defined calls frameWorkDone() once per frame right
// before EndDrawing, where the frame's own work (update and drawing calls)
// ends and raylib's buffer swap, input polling and frame pacing begin. The
// game is built without it, so the call vanishes there.
#pragma once

#ifdef STAPIX_FRAME_PROBE
void frameWorkDone();  // defined by the benchmark
#else
inline void frameWorkDone() {}
#endif
