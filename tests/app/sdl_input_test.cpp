// sdl_input_test.cpp -- the real SDL platform and shell under Xvfb: controllers, keys, screen saver
#include "entity.h"
#include "frame.h"
#include "game_session.h"
#include "hooks.h"
#include "key_codes.h"
#include "shell.h"
#include "x_session.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace key_codes;

constexpr int16_t TriggerReleased = -32768; // the raw axis of a trigger at rest
constexpr const char* Title = "ROCKBLAST";

// A controller that exists only in SDL: every button and axis of the usual two-handed kind,
// recognised by SDL's game-controller layer as such. Plugged in on construction, pulled out on
// destruction unless pulled out before.
class VirtualController {
  public:
    VirtualController() {
        SDL_VirtualJoystickDesc description{};
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        description.naxes = SDL_CONTROLLER_AXIS_MAX;
        description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        description.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        description.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        description.name = "virtual controller";
        int index = SDL_JoystickAttachVirtualEx(&description);
        joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (joystick_ != nullptr) {
            id_ = SDL_JoystickInstanceID(joystick_);
            // With the mapping SDL makes for it, button i is controller button i and axis i is
            // controller axis i.
            axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, TriggerReleased);
            axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, TriggerReleased);
        }
    }
    ~VirtualController() { pullOut(); }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    void button(SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, which, down ? 1 : 0);
    }
    void axis(SDL_GameControllerAxis which, int16_t value) {
        SDL_JoystickSetVirtualAxis(joystick_, which, value);
    }
    void pullOut() {
        if (joystick_ == nullptr) {
            return;
        }
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == id_) {
                SDL_JoystickDetachVirtual(index);
            }
        }
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

// One Xvfb and one SDL for the whole suite, as the program has one desktop for its run; each
// test builds the game's window anew with the shell's own createAppWindow.
class SdlInputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        x = new XSession;
        ASSERT_TRUE(x->ok()) << "Xvfb did not start";
        setenv("DISPLAY", x->display().c_str(), 1);
        classInfo.className = "OpenGL";
        ASSERT_TRUE(platform::openDesktop()) << platform::lastError();
        ASSERT_TRUE(registerWindowClass(&classInfo));
        screenSaverAllowedBeforeAnyWindow = SDL_IsScreenSaverEnabled() == SDL_TRUE;
    }

    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(x, nullptr);
        window.keys = keys;
        window.classInfo = &classInfo;
        window.title = Title;
        window.width = 640;
        window.height = 480;
        window.bitsPerPixel = 16;
        window.fullscreen = 0;
        ASSERT_TRUE(createAppWindow(&window));
        takeFocus();
    }

    void TearDown() override { destroyAppWindow(&window); }

    // Gives the game's window the keyboard and waits until SDL has seen it.
    void takeFocus() {
        XWindowId shown = x->findWindow(Title);
        ASSERT_NE(shown, 0u);
        x->focus(shown);
        ASSERT_TRUE(pumpUntil([] { return SDL_GetKeyboardFocus() != nullptr; }));
    }

    // Runs the inner loop's half that takes messages: each goes to the shell's window
    // procedure, as in the game, until the condition holds or the (scaled) ceiling has passed.
    bool pumpUntil(const std::function<bool()>& holds, Millis timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
        for (;;) {
            platform::WindowMessage message;
            while (platform::peekMessage(window.hwnd, message)) {
                appWindowProc(&window, message);
            }
            if (holds()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // Takes every message for what has been done so far, for checks that nothing happens: the
    // keys, once the X server has answered a round trip on SDL's connection, and the virtual
    // controller, whose state SDL reads as it pumps.
    void pumpEverythingSent() {
        platform::syncInput(window.hwnd);
        platform::WindowMessage message;
        while (platform::peekMessage(window.hwnd, message)) {
            appWindowProc(&window, message);
        }
    }

    bool down(uint32_t key) const { return keys[key] == 1; }

    // The keys down in KeyState.
    std::vector<uint32_t> keysDown() const {
        std::vector<uint32_t> out;
        for (uint32_t key = 0; key < uint32_t(KeyStateSize); ++key) {
            if (keys[key] != 0) {
                out.push_back(key);
            }
        }
        return out;
    }

    static XSession* x;
    static WindowClassInfo classInfo;
    static bool screenSaverAllowedBeforeAnyWindow;
    int32_t keys[KeyStateSize] = {};
    AppWindow window;
};

XSession* SdlInputTest::x = nullptr;
WindowClassInfo SdlInputTest::classInfo;
bool SdlInputTest::screenSaverAllowedBeforeAnyWindow = false;

struct ControlCase {
    const char* name;
    std::function<void(VirtualController&, bool)> control; // true: press, false: let go
    std::vector<uint32_t> held;
};

auto buttonControl(SDL_GameControllerButton button) {
    return [button](VirtualController& pad, bool on) { pad.button(button, on); };
}

auto axisControl(SDL_GameControllerAxis axis, int16_t value) {
    int16_t rest = axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? TriggerReleased : 0;
    return
        [axis, value, rest](VirtualController& pad, bool on) { pad.axis(axis, on ? value : rest); };
}

TEST_F(SdlInputTest, EachButtonAndAxisOfAControllerReachesItsKeyStateEntry) {
    const ControlCase cases[] = {
        {"A", buttonControl(SDL_CONTROLLER_BUTTON_A), {Space}},
        {"B", buttonControl(SDL_CONTROLLER_BUTTON_B), {Shift}},
        {"Start", buttonControl(SDL_CONTROLLER_BUTTON_START), {P}},
        {"Back", buttonControl(SDL_CONTROLLER_BUTTON_BACK), {Esc}},
        {"pad left", buttonControl(SDL_CONTROLLER_BUTTON_DPAD_LEFT), {Left}},
        {"pad right", buttonControl(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), {Right}},
        {"pad up", buttonControl(SDL_CONTROLLER_BUTTON_DPAD_UP), {Up}},
        {"stick left", axisControl(SDL_CONTROLLER_AXIS_LEFTX, -32768), {Left}},
        {"stick right", axisControl(SDL_CONTROLLER_AXIS_LEFTX, 32767), {Right}},
        {"stick up", axisControl(SDL_CONTROLLER_AXIS_LEFTY, -32768), {Up}},
        {"right trigger", axisControl(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), {Up}},
        {"left trigger", axisControl(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), {Shift}},
    };
    VirtualController pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.control(pad, true);
        EXPECT_TRUE(pumpUntil([&] { return keysDown() == c.held; })) << "not held";
        c.control(pad, false);
        EXPECT_TRUE(pumpUntil([&] { return keysDown().empty(); })) << "not let go";
    }
}

TEST_F(SdlInputTest, ControlsThatHoldNothingLeaveKeyStateAlone) {
    const ControlCase cases[] = {
        {"stick resting off centre", axisControl(SDL_CONTROLLER_AXIS_LEFTX, -7000), {}},
        {"stick down", axisControl(SDL_CONTROLLER_AXIS_LEFTY, 32767), {}},
        {"trigger brushed", axisControl(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -29000), {}},
        {"pad down", buttonControl(SDL_CONTROLLER_BUTTON_DPAD_DOWN), {}},
        {"X", buttonControl(SDL_CONTROLLER_BUTTON_X), {}},
        {"right stick", axisControl(SDL_CONTROLLER_AXIS_RIGHTX, -32768), {}},
    };
    VirtualController pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.control(pad, true);
        pumpEverythingSent();
        EXPECT_EQ(keysDown(), c.held);
        c.control(pad, false);
    }
    // Just past the dead zone the same stick turns.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -9000);
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Left}; }));
}

// Each of them holds the key on its own: letting go of one leaves it down.
TEST_F(SdlInputTest, KeyboardAndControllerHoldTheSameKeyTogether) {
    VirtualController pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();

    x->keyDown("Up");
    ASSERT_TRUE(pumpUntil([&] { return down(Up); }));
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pumpEverythingSent();
    x->keyUp("Up");
    pumpEverythingSent();
    EXPECT_TRUE(down(Up)) << "the keyboard's release cancelled the trigger";
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, TriggerReleased);
    EXPECT_TRUE(pumpUntil([&] { return !down(Up); }));

    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(pumpUntil([&] { return down(Space); }));
    x->keyDown("space");
    pumpEverythingSent();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pumpEverythingSent();
    EXPECT_TRUE(down(Space)) << "the controller's release cancelled the key";
    x->keyUp("space");
    EXPECT_TRUE(pumpUntil([&] { return !down(Space); }));
}

TEST_F(SdlInputTest, PullingOutAControllerLetsGoOfWhatItHeldAndOnlyThat) {
    VirtualController first;
    VirtualController second;
    ASSERT_TRUE(first.ok() && second.ok()) << SDL_GetError();
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    first.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    second.button(SDL_CONTROLLER_BUTTON_B, true);
    x->keyDown("Up");
    ASSERT_TRUE(pumpUntil([&] {
        return keysDown() == std::vector<uint32_t>{Shift, Space, Left, Up};
    }));

    first.pullOut();
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Shift, Up}; }));
    second.pullOut();
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Up}; }));
    x->keyUp("Up");
    EXPECT_TRUE(pumpUntil([&] { return keysDown().empty(); }));

    // Plugged in again while the game runs, a controller plays at once.
    VirtualController again;
    ASSERT_TRUE(again.ok()) << SDL_GetError();
    again.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{P}; }));
}

// A held controller is read again after the window is rebuilt, where the shell clears KeyState;
// a held keyboard key reads as released there until the new window is told of a key-down for it
// (SDL tells one when the window takes the keyboard with the key down, as Windows repeats it).
// Whichever comes, the key is not left dead.
TEST_F(SdlInputTest, AControllerHeldAcrossANewWindowStillHolds) {
    VirtualController pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    x->keyDown("space");
    ASSERT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Space, Left}; }));

    destroyAppWindow(&window);
    ASSERT_TRUE(createAppWindow(&window));
    EXPECT_TRUE(keysDown().empty()) << "the new window began with keys down";
    takeFocus();
    EXPECT_TRUE(pumpUntil([&] { return down(Left); })) << "the controller was not read again";
    x->keyUp("space");
    x->keyDown("space");
    EXPECT_TRUE(pumpUntil([&] { return down(Space); })) << "the key stayed dead after the window";
    x->keyUp("space");
    EXPECT_TRUE(pumpUntil([&] { return !down(Space); }));
}

// The game's quit request, which the shell would answer by ending the program.
class QuitRecorder final : public ShellRequests {
  public:
    bool requestQuit(AppWindow* /*window*/) override {
        quitRequested = true;
        return true;
    }
    bool quitRequested = false;
};

// The whole game on a controller alone, each tick reading the KeyState the platform layer and
// the shell wrote, as in the program.
TEST_F(SdlInputTest, AControllerAloneStartsPlaysPausesAndQuitsTheGame) {
    QuitRecorder shell;
    installShellRequests(&shell);
    resetSimulation();
    ASSERT_TRUE(initGraphics(&window, keys));
    initGame();
    VirtualController pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    auto play = [&](int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            pumpUntil([] { return true; });
            runTick();
        }
    };
    // Held until the key is down, a few ticks more, then let go until it is up.
    auto press = [&](const std::function<void(bool)>& control, uint32_t key, int ticks = 2) {
        control(true);
        ASSERT_TRUE(pumpUntil([&] { return down(key); })) << key;
        play(ticks);
        control(false);
        ASSERT_TRUE(pumpUntil([&] { return !down(key); })) << key;
        play(1);
    };
    auto button = [&](SDL_GameControllerButton which) {
        return [&pad, which](bool on) { pad.button(which, on); };
    };
    auto ship = [] { return entityAt(game.shipIndex); };

    ASSERT_EQ(game.phase, GamePhase::Title);
    press(button(SDL_CONTROLLER_BUTTON_A), Space);
    EXPECT_EQ(game.phase, GamePhase::Playing) << "A did not start the game";
    for (int tick = 0; tick < 300 && (ship() == nullptr || ship()->active == 0); ++tick) {
        play(1);
    }
    ASSERT_NE(ship(), nullptr);
    ASSERT_EQ(ship()->active, 1);

    int32_t heading = ship()->heading;
    press([&](bool on) { pad.axis(SDL_CONTROLLER_AXIS_LEFTX, on ? -32768 : 0); }, Left, 6);
    EXPECT_NE(ship()->heading, heading) << "the stick did not turn the ship";

    press(
        [&](bool on) { pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, on ? 32767 : TriggerReleased); },
        Up, 10);
    EXPECT_NE(ship()->vx * ship()->vx + ship()->vy * ship()->vy, 0.0f) << "no thrust";

    press(button(SDL_CONTROLLER_BUTTON_A), Space);
    EXPECT_GT(game.playerShotsInFlight, 0) << "A did not fire";

    press(button(SDL_CONTROLLER_BUTTON_START), P);
    EXPECT_EQ(game.paused, 1) << "Start did not pause";
    press(button(SDL_CONTROLLER_BUTTON_START), P);
    EXPECT_EQ(game.paused, 0) << "Start did not resume";

    press(button(SDL_CONTROLLER_BUTTON_B), Shift);
    EXPECT_GT(game.hyperspaceTimer, 0) << "B did not jump";

    EXPECT_FALSE(shell.quitRequested);
    press(button(SDL_CONTROLLER_BUTTON_BACK), Esc);
    EXPECT_TRUE(shell.quitRequested) << "Back did not quit";
    installShellRequests(nullptr);
}

struct KeypadCase {
    const char* key;
    uint32_t numLockOff;
    uint32_t numLockOn;
};

// Real key events from the X server, with Num Lock toggled there as a player toggles it.
TEST_F(SdlInputTest, KeypadArrowsSteerWithNumLockOffAndTypeDigitsWithItOn) {
    const KeypadCase cases[] = {
        {"KP_Left", Left, 100}, {"KP_Right", Right, 102}, {"KP_Up", Up, 104},
        {"KP_Down", 40, 98},    {"KP_Begin", 12, 101},    {"KP_Insert", 45, 96},
    };
    for (bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "Num Lock on" : "Num Lock off");
        bool on = (SDL_GetModState() & KMOD_NUM) != 0;
        if (on != numLock) {
            x->pressKey("Num_Lock");
            ASSERT_TRUE(
                pumpUntil([&] { return ((SDL_GetModState() & KMOD_NUM) != 0) == numLock; }));
        }
        for (const KeypadCase& c : cases) {
            SCOPED_TRACE(c.key);
            uint32_t expected = numLock ? c.numLockOn : c.numLockOff;
            x->keyDown(c.key);
            EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{expected}; }));
            x->keyUp(c.key);
            EXPECT_TRUE(pumpUntil([&] { return keysDown().empty(); }));
        }
    }
}

// The player holds keypad 8 to thrust, touches Num Lock, and lets go: the ship stops thrusting.
TEST_F(SdlInputTest, AKeypadKeyHeldAcrossNumLockIsReleasedAsItWasPressed) {
    for (bool numLockAtPress : {false, true}) {
        SCOPED_TRACE(numLockAtPress ? "pressed with Num Lock on" : "pressed with Num Lock off");
        if (((SDL_GetModState() & KMOD_NUM) != 0) != numLockAtPress) {
            x->pressKey("Num_Lock");
            ASSERT_TRUE(pumpUntil(
                [&] { return ((SDL_GetModState() & KMOD_NUM) != 0) == numLockAtPress; }));
        }
        uint32_t pressedAs = numLockAtPress ? 104 : Up;
        x->keyDown("KP_Up"); // the keypad's 8, whatever Num Lock says
        ASSERT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{pressedAs}; }));
        x->pressKey("Num_Lock");
        ASSERT_TRUE(pumpUntil(
            [&] { return ((SDL_GetModState() & KMOD_NUM) != 0) != numLockAtPress; }));
        x->keyUp("KP_Up");
        EXPECT_TRUE(pumpUntil([&] { return keysDown().empty(); }));
    }
}

TEST_F(SdlInputTest, TheScreenSaverWaitsOnlyWhileTheGameHasTheKeyboard) {
    EXPECT_TRUE(screenSaverAllowedBeforeAnyWindow);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << "refused while the game has the keyboard";
    x->focus(0); // the keyboard goes nowhere, as when another program is chosen
    EXPECT_TRUE(pumpUntil([] { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }));
    takeFocus();
    EXPECT_TRUE(pumpUntil([] { return SDL_IsScreenSaverEnabled() == SDL_FALSE; }));
    destroyAppWindow(&window);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << "still refused with the window gone";
}

} // namespace
