// gl_warmup_test.cpp -- the GL driver loaded ahead of the first window, or not at all if answered
#include "gl_warmup.h"
#include "platform.h"
#include "x_session.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Whether a library whose path holds this text is mapped into the process.
bool mapped(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Mesa's drivers are the files named *_dri.so; the test process maps none until GL is used.
constexpr const char* DriverFile = "_dri.so";

// Each test runs in a process of its own, on its own X server, with SDL's X11 driver started as
// the program starts it.
class GlWarmupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        setenv("DISPLAY", x.display().c_str(), 1);
        ASSERT_TRUE(platform::openDesktop()) << platform::lastError();
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        ASSERT_FALSE(mapped(DriverFile));
    }

    XSession x;
    GlWarmup warmup;
};

// A player who answers before the helper starts loading loses nothing: the helper gives up at
// once (a helper that slept on would hold this test for an hour) and nothing is loaded.
TEST_F(GlWarmupTest, AnAnswerBeforeTheDelayCancelsTheLoading) {
    warmup.start(std::chrono::hours(1));
    warmup.finish();
    EXPECT_FALSE(mapped(DriverFile));
    EXPECT_FALSE(mapped("libGL.so"));
}

// Once the delay has passed the driver is in memory before any window exists, stays there, and
// the game's window and context are then made as ever.
TEST_F(GlWarmupTest, AfterTheDelayTheDriverIsLoadedAndTheGameWindowStillWorks) {
    warmup.start(std::chrono::milliseconds(0));
    EXPECT_TRUE(eventually([] { return mapped(DriverFile); }));
    warmup.finish();

    SDL_Window* window = SDL_CreateWindow("warm", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    EXPECT_NE(context, nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_GL_MakeCurrent(window, context), 0) << SDL_GetError();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    EXPECT_TRUE(mapped(DriverFile));
}

} // namespace
