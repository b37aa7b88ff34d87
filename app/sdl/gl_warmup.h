// gl_warmup.h -- the OpenGL driver loaded on a helper thread while the start-up question waits
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Creating the game's first OpenGL context loads the GL library and the display's driver (with a
// software renderer, a whole compiler too): most of the time between the player's answer and the
// first frame. While the question waits for its answer the program has nothing else to do, so a
// helper thread loads them then, through GLX on an X connection of its own, and the context
// created after the answer finds them in memory.
//
// The helper waits before it loads, so that the box is on the screen first: loading takes the
// dynamic loader's lock and a core, and the box must wait for neither. An answer given before
// then cancels the warm-up; one given during it waits for the load, which the window would have
// had to wait for anyway. Only SDL's X11 driver is warmed; elsewhere nothing happens.
class GlWarmup {
  public:
    GlWarmup() = default;
    ~GlWarmup() { finish(); }
    GlWarmup(const GlWarmup&) = delete;
    GlWarmup& operator=(const GlWarmup&) = delete;

    // Starts the helper, which begins loading once the delay has passed.
    void start(std::chrono::milliseconds delay);
    // The question is answered: a helper still waiting gives up, a loading one is waited for.
    // Afterwards only the calling thread runs, as before.
    void finish();

  private:
    void run(std::chrono::milliseconds delay);

    std::thread helper;
    std::mutex mutex;
    std::condition_variable wake;
    bool answered = false;
};
