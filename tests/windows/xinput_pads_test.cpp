// xinput_pads_test.cpp -- XInput controllers as keys, through a stand-in entry point, run under
// Wine
#include "key_codes.h"
#include "shell.h"
#include "win32_window.h"
#include "wine_ceilings.h"
#include "xinput_pads.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <vector>

namespace {

using platform::XInputPads;

using namespace key_codes;

// The controllers the stand-in XInputGetState reports, and how often each slot was asked.
struct FakeSlot {
    bool connected = false;
    XINPUT_GAMEPAD pad{};
    int asked = 0;
};
FakeSlot fakeSlots[XUSER_MAX_COUNT];

DWORD WINAPI fakeGetState(DWORD slot, XINPUT_STATE* state) {
    if (slot >= XUSER_MAX_COUNT) {
        return ERROR_BAD_ARGUMENTS;
    }
    ++fakeSlots[slot].asked;
    if (!fakeSlots[slot].connected) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    *state = XINPUT_STATE{};
    state->Gamepad = fakeSlots[slot].pad;
    return ERROR_SUCCESS;
}

// The keys down for the game after the messages waiting in the sources.
class KeysDown {
  public:
    KeySet after(KeySources& sources) {
        platform::WindowMessage message;
        while (sources.takeMessage(message)) {
            down_[message.wParam] = message.message == platform::Message::KeyDown;
        }
        return down_;
    }

  private:
    KeySet down_;
};

class XInputPadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (FakeSlot& slot : fakeSlots) {
            slot = FakeSlot{};
        }
    }

    KeySet poll(bool active = true) {
        now += 16;
        pads.poll(now, active, sources);
        return down.after(sources);
    }

    uint32_t now = 5000;
    XInputPads pads{fakeGetState};
    KeySources sources;
    KeysDown down;
};

XINPUT_GAMEPAD buttons(WORD bits) {
    XINPUT_GAMEPAD pad{};
    pad.wButtons = bits;
    return pad;
}

XINPUT_GAMEPAD stick(SHORT x, SHORT y) {
    XINPUT_GAMEPAD pad{};
    pad.sThumbLX = x;
    pad.sThumbLY = y;
    return pad;
}

XINPUT_GAMEPAD triggers(BYTE left, BYTE right) {
    XINPUT_GAMEPAD pad{};
    pad.bLeftTrigger = left;
    pad.bRightTrigger = right;
    return pad;
}

struct PadCase {
    const char* name;
    XINPUT_GAMEPAD pad;
    KeySet held;
};

TEST_F(XInputPadsTest, EachButtonTriggerAndStickDirectionHoldsItsKey) {
    const PadCase cases[] = {
        {"A", buttons(XINPUT_GAMEPAD_A), keys({Space})},
        {"B", buttons(XINPUT_GAMEPAD_B), keys({Shift})},
        {"Start", buttons(XINPUT_GAMEPAD_START), keys({P})},
        {"Back", buttons(XINPUT_GAMEPAD_BACK), keys({Esc})},
        {"pad left", buttons(XINPUT_GAMEPAD_DPAD_LEFT), keys({Left})},
        {"pad right", buttons(XINPUT_GAMEPAD_DPAD_RIGHT), keys({Right})},
        {"pad up", buttons(XINPUT_GAMEPAD_DPAD_UP), keys({Up})},
        {"pad down", buttons(XINPUT_GAMEPAD_DPAD_DOWN), keys({})},
        {"X, Y and the shoulders",
         buttons(XINPUT_GAMEPAD_X | XINPUT_GAMEPAD_Y | XINPUT_GAMEPAD_LEFT_SHOULDER |
                 XINPUT_GAMEPAD_RIGHT_SHOULDER),
         keys({})},
        // XInput's stick y grows upward.
        {"stick up", stick(0, 32767), keys({Up})},
        {"stick down", stick(0, -32768), keys({})},
        {"stick left", stick(-32768, 0), keys({Left})},
        {"stick right", stick(32767, 0), keys({Right})},
        {"stick up and left", stick(-23170, 23170), keys({Up, Left})},
        {"stick inside the dead zone", stick(-7849, 0), keys({})},
        {"stick just outside it", stick(-7850, 0), keys({Left})},
        {"right trigger", triggers(0, 255), keys({Up})},
        {"left trigger", triggers(255, 0), keys({Shift})},
        {"triggers at the threshold", triggers(30, 30), keys({})},
        {"triggers just past it", triggers(31, 31), keys({Up, Shift})},
    };
    fakeSlots[0].connected = true;
    for (const PadCase& c : cases) {
        fakeSlots[0].pad = c.pad;
        EXPECT_EQ(poll(), c.held) << c.name;
        fakeSlots[0].pad = XINPUT_GAMEPAD{};
        EXPECT_EQ(poll(), keys({})) << c.name << ", let go";
    }
}

TEST_F(XInputPadsTest, PadsInAnySlotHoldKeysTogetherAndAPulledOutOneLetsGo) {
    fakeSlots[0].connected = true;
    fakeSlots[0].pad = buttons(XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT);
    fakeSlots[3].connected = true;
    fakeSlots[3].pad = buttons(XINPUT_GAMEPAD_A);
    EXPECT_EQ(poll(), keys({Space, Left}));

    fakeSlots[0].connected = false;
    EXPECT_EQ(poll(), keys({Space})) << "the other controller still holds A";
    fakeSlots[3].pad = XINPUT_GAMEPAD{};
    EXPECT_EQ(poll(), keys({}));
}

TEST_F(XInputPadsTest, KeyboardAndControllerHoldTheSameKeyTogether) {
    fakeSlots[1].connected = true;
    fakeSlots[1].pad = triggers(0, 255);
    sources.press(KeySources::Keyboard, Up);
    EXPECT_EQ(poll(), keys({Up}));
    fakeSlots[1].pad = XINPUT_GAMEPAD{};
    EXPECT_EQ(poll(), keys({Up})) << "the keyboard still thrusts";
    fakeSlots[1].pad = triggers(0, 255);
    poll();
    sources.release(KeySources::Keyboard, Up);
    EXPECT_EQ(poll(), keys({Up})) << "the trigger still thrusts";
    fakeSlots[1].pad = XINPUT_GAMEPAD{};
    EXPECT_EQ(poll(), keys({}));
}

TEST_F(XInputPadsTest, WhileTheWindowIsNotActiveControllersHoldNothing) {
    fakeSlots[0].connected = true;
    fakeSlots[0].pad = buttons(XINPUT_GAMEPAD_B);
    EXPECT_EQ(poll(), keys({Shift}));
    EXPECT_EQ(poll(false), keys({}));
    EXPECT_EQ(poll(true), keys({Shift}));
}

TEST_F(XInputPadsTest, EmptySlotsAreAskedOnlyOnceASecond) {
    fakeSlots[2].connected = true;
    poll();
    for (int frame = 0; frame < 30; ++frame) { // about half a second
        poll();
    }
    EXPECT_EQ(fakeSlots[2].asked, 31) << "a connected controller is read every time";
    EXPECT_EQ(fakeSlots[0].asked, 1);

    // Plugged in now, it is found at the next search.
    fakeSlots[0].connected = true;
    fakeSlots[0].pad = buttons(XINPUT_GAMEPAD_START);
    KeySet held;
    int polls = 0;
    while (held != keys({P}) && polls < 100) {
        held = poll();
        ++polls;
    }
    EXPECT_EQ(held, keys({P}));
    EXPECT_EQ(fakeSlots[0].asked, 2);
}

TEST(XInputPads, WithoutXInputNothingIsReadAndNothingHeld) {
    XInputPads none;
    KeySources sources;
    none.poll(1000, true, sources);
    platform::WindowMessage message;
    EXPECT_FALSE(sources.takeMessage(message));
}

// Wine has its own XInput libraries, and no controller here.
TEST(XInputPads, TheSystemsXInputIsFoundAndAsked) {
    platform::XInputGetStateEntry entry = platform::loadXInput();
    ASSERT_NE(entry, nullptr);
    XINPUT_STATE state{};
    EXPECT_EQ(entry(0, &state), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

// The real platform layer and the shell's window procedure: a window of the game's class, keys
// posted to it as the keyboard posts them, and a stand-in controller read through the replaced
// entry point. The window has no OpenGL context, which input does not need.
class PlatformTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        classInfo.instance = GetModuleHandleA(nullptr);
        classInfo.className = "OpenGL";
        registered = registerWindowClass(&classInfo);
    }

    void SetUp() override {
        ASSERT_TRUE(registered);
        for (FakeSlot& slot : fakeSlots) {
            slot = FakeSlot{};
        }
        window.keys = keyState;
        openWindow();
        ASSERT_NE(hwnd, nullptr) << platform::lastError();
        platform::useXInput(fakeGetState);
    }

    void TearDown() override {
        platform::useXInput(nullptr);
        platform::destroyWindow(window.hwnd);
    }

    // A new window, the active one, and KeyState cleared, as the shell clears it for each.
    void openWindow() {
        platform::WindowRequest request;
        request.title = "ROCKBLAST";
        request.width = 640;
        request.height = 480;
        request.creationParameter = &window;
        window.hwnd = platform::createWindow(request);
        hwnd = static_cast<HWND>(platform::nativeWindowHandle(window.hwnd));
        if (hwnd != nullptr) {
            platform::showWindow(window.hwnd);
            SetForegroundWindow(hwnd);
        }
        for (int32_t& key : keyState) {
            key = 0;
        }
    }

    void postKey(UINT message, WPARAM key) { PostMessageA(hwnd, message, key, 0); }

    // The inner loop's half that takes messages, each handed to the shell's window procedure,
    // until the condition holds or the ceiling has passed.
    bool pumpUntil(const std::function<bool()>& holds) {
        DWORD start = GetTickCount();
        DWORD ceiling = DWORD(scaled(std::chrono::seconds(10)).count());
        for (;;) {
            platform::WindowMessage message;
            while (platform::peekMessage(window.hwnd, message)) {
                appWindowProc(&window, message);
            }
            if (holds()) {
                return true;
            }
            if (GetTickCount() - start > ceiling) {
                return false;
            }
            Sleep(5);
        }
    }

    std::vector<uint32_t> keysDown() const {
        std::vector<uint32_t> out;
        for (uint32_t key = 0; key < KeyStateSize; ++key) {
            if (keyState[key] != 0) {
                out.push_back(key);
            }
        }
        return out;
    }

    static WindowClassInfo classInfo;
    static bool registered;
    int32_t keyState[KeyStateSize] = {};
    AppWindow window;
    HWND hwnd = nullptr;
};

// A key the game has no use for, pressed to see that the keys before it have been taken.
constexpr uint32_t Marker = 'M';

WindowClassInfo PlatformTest::classInfo;
bool PlatformTest::registered = false;

TEST_F(PlatformTest, AControllerAndTheKeyboardReachKeyStateTogether) {
    ASSERT_EQ(GetForegroundWindow(), hwnd) << "the window is not the active one";
    fakeSlots[0].connected = true;
    fakeSlots[0].pad = buttons(XINPUT_GAMEPAD_A);
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Space}; }));

    postKey(WM_KEYDOWN, Space);
    postKey(WM_KEYDOWN, VK_LEFT);
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Space, Left}; }));
    // Messages are taken in order, so once the key pressed after it is down, the key up has
    // been taken too.
    postKey(WM_KEYUP, Space);
    postKey(WM_KEYDOWN, Marker);
    ASSERT_TRUE(pumpUntil([&] { return keyState[Marker] != 0; }));
    EXPECT_EQ(keysDown(), (std::vector<uint32_t>{Space, Left, Marker}))
        << "the key cancelled button A";
    postKey(WM_KEYUP, Marker);

    fakeSlots[0].connected = false;
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Left}; }))
        << "the pulled-out controller still holds A";
    postKey(WM_KEYUP, VK_LEFT);
    EXPECT_TRUE(pumpUntil([&] { return keysDown().empty(); }));
}

// The window is rebuilt and KeyState cleared; a controller still held is read again at once.
TEST_F(PlatformTest, AControllerHeldAcrossANewWindowStillHolds) {
    fakeSlots[1].connected = true;
    fakeSlots[1].pad = stick(0, 32767);
    postKey(WM_KEYDOWN, Space);
    ASSERT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Space, Up}; }));

    platform::destroyWindow(window.hwnd);
    openWindow();
    ASSERT_NE(hwnd, nullptr) << platform::lastError();
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Up}; }));
    postKey(WM_KEYDOWN, Space); // the keyboard's repeat of the key still held
    EXPECT_TRUE(pumpUntil([&] { return keysDown() == std::vector<uint32_t>{Space, Up}; }));
}

} // namespace
