// sound_follows_window_test.cpp -- the Windows program rebinds its DirectSound device to every
// window F1 builds, run under Wine with a device that records what it is asked
#include "stepped_ticks.h"
#include "windows_program.h"
#include "wine_ceilings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

namespace {

using namespace std::chrono_literals;

// One call the program made of its DirectSound device; for a cooperative level, the window
// asked for and whether it was a live game window at that moment.
struct DeviceCall {
    std::string name;
    HWND window = nullptr;
    DWORD level = 0;
    bool liveGameWindow = false;
};

bool isGameWindow(HWND window) {
    char className[16] = {};
    return IsWindow(window) && GetClassNameA(window, className, sizeof className) > 0 &&
           lstrcmpA(className, "OpenGL") == 0;
}

std::vector<DeviceCall> deviceCalls;
// Every game window the program's thread created, in order, as the desktop saw them made.
std::vector<HWND> gameWindowsCreated;
int devicesOpened = 0;
// The windows (numbered from 0 in the order the level is asked for them) whose cooperative
// level the device refuses, as a device may.
std::vector<size_t> refusedWindows;

// Stands in front of the real device: every call is recorded and passed on, except a refused
// cooperative level, which the real device never sees.
class RecordingDevice final : public IDirectSound8 {
  public:
    explicit RecordingDevice(IDirectSound8* real) : real(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        record("QueryInterface");
        return real->QueryInterface(id, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        record("AddRef");
        return real->AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override {
        record("Release");
        ULONG left = real->Release();
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description,
                                                LPLPDIRECTSOUNDBUFFER buffer,
                                                IUnknown* outer) override {
        record("CreateSoundBuffer");
        return real->CreateSoundBuffer(description, buffer, outer);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
        record("GetCaps");
        return real->GetCaps(caps);
    }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                   LPLPDIRECTSOUNDBUFFER duplicate) override {
        record("DuplicateSoundBuffer");
        return real->DuplicateSoundBuffer(original, duplicate);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
        size_t number = levelsAsked++;
        deviceCalls.push_back({"SetCooperativeLevel", window, level,
                               isGameWindow(window) && IsWindowVisible(window)});
        for (size_t refused : refusedWindows) {
            if (refused == number) {
                return DSERR_INVALIDPARAM;
            }
        }
        return real->SetCooperativeLevel(window, level);
    }
    HRESULT STDMETHODCALLTYPE Compact() override {
        record("Compact");
        return real->Compact();
    }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
        record("GetSpeakerConfig");
        return real->GetSpeakerConfig(config);
    }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override {
        record("SetSpeakerConfig");
        return real->SetSpeakerConfig(config);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) override {
        record("Initialize");
        return real->Initialize(device);
    }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override {
        record("VerifyCertification");
        return real->VerifyCertification(certified);
    }

  private:
    static void record(const char* name) { deviceCalls.push_back({name}); }

    IDirectSound8* const real;
    size_t levelsAsked = 0;
};

HResult openRecordingDevice(IDirectSound8** device) {
    ++devicesOpened;
    IDirectSound8* real = nullptr;
    HRESULT result = DirectSoundCreate8(nullptr, &real, nullptr);
    if (FAILED(result)) {
        return result;
    }
    *device = new RecordingDevice(real);
    return S_OK;
}

// Sees every window the test's thread creates, before its first message.
LRESULT CALLBACK watchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && isGameWindow(reinterpret_cast<HWND>(wParam))) {
        gameWindowsCreated.push_back(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM text) {
    char className[16] = {};
    char buffer[256] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextA(child, buffer, sizeof buffer) > 0) {
        *reinterpret_cast<std::string*>(text) += buffer;
    }
    return TRUE;
}

// The text of a message box with plain line feeds; empty until the box has filled it in.
std::string boxText(HWND box) {
    std::string text;
    EnumChildWindows(box, collectStaticText, reinterpret_cast<LPARAM>(&text));
    std::erase(text, '\r');
    return text;
}

// The person at the desktop, on a thread of its own while the program runs on the test's, its
// game clock stepped (app/stepped_ticks.h) through files in `folder`: answers No to the start-up
// question and OK to any warning, and in each game window holds F1 for one tick, `toggles` times;
// then Esc. A tick with F1 asks for exactly one toggle.
class Player {
  public:
    explicit Player(std::filesystem::path folder) : folder(std::move(folder)) {}

    void play(size_t toggles) {
        for (;;) {
            // The frame after the toggle's tick is drawn in the window built anew.
            HWND found = nullptr;
            bool ready = waitFor([&] {
                found = FindWindowA("OpenGL", "ROCKBLAST");
                return found != nullptr && IsWindowVisible(found) &&
                       (windows.empty() || found != windows.back()) &&
                       (target == 0 || done() >= target);
            });
            if (!ready) {
                // End the program so that the test reports instead of hanging.
                if (HWND window = FindWindowA("OpenGL", nullptr)) {
                    PostMessageA(window, WM_CLOSE, 0, 0);
                }
                return;
            }
            windows.push_back(found);
            bool last = windows.size() > toggles;
            // Posted before the ticks are asked for, the key is down for the next one.
            PostMessageA(found, WM_KEYDOWN, last ? VK_ESCAPE : VK_F1, 0);
            step(1);
            if (last) {
                return;
            }
        }
    }

    std::vector<HWND> windows;      // the game windows it pressed a key in
    std::vector<std::string> boxes; // "caption: text" of each box answered

  private:
    // Polls the condition, answering boxes meanwhile, until it holds or the ceiling has passed.
    bool waitFor(const std::function<bool()>& holds) {
        auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(60));
        while (std::chrono::steady_clock::now() < deadline) {
            answer("Start FullScreen?", IDNO);
            answer("Error", IDOK);
            if (holds()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void answer(const char* caption, WORD button) {
        // Once the box answered last has gone, a new one may come with the same handle.
        if (lastBox != nullptr && !IsWindow(lastBox)) {
            lastBox = nullptr;
        }
        HWND box = FindWindowA("#32770", caption);
        if (box == nullptr || box == lastBox) {
            return;
        }
        std::string text = boxText(box);
        if (text.empty()) {
            return; // looked at again on the next poll
        }
        lastBox = box;
        boxes.push_back(std::string(caption) + ": " + text);
        PostMessageA(box, WM_COMMAND, button, 0);
    }

    // The target is written whole: to another name, then moved over the old one. Windows
    // replaces no file that the program is reading at that moment, so the move is tried again.
    void step(int ticks) {
        target += ticks;
        std::filesystem::path partial = folder / "target.partial";
        std::ofstream(partial) << target << '\n';
        waitFor([&] {
            return MoveFileExA(partial.string().c_str(), (folder / "target").string().c_str(),
                               MOVEFILE_REPLACE_EXISTING) != FALSE;
        });
    }

    int done() const {
        std::ifstream file(folder / "done");
        int value = -1;
        file >> value;
        return file ? value : -1;
    }

    std::filesystem::path folder;
    int target = 0;
    HWND lastBox = nullptr;
};

// Four F1 presses, two pairs: the device is bound to every window the shell builds, in the order
// they were made and while each is the live one, at the same level; after the first window
// nothing else is asked of it; refusals for the second and fourth windows change nothing else and
// are not shown. (Xvfb offers no 640 x 480 x 16 mode, so each F1 towards full screen brings the
// mode-switch warning and a window instead.)
TEST(SoundFollowsWindow, EveryWindowTheShellBuildsTakesTheDeviceAndNothingElseChanges) {
    constexpr size_t toggles = 4;
    refusedWindows = {1, 3};
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("rockblast-steps-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    SteppedTicks steps(folder.string());
    SteppedTime stepped{steps.clocks(),
                        [&](ShellOptions options) { return steps.wrap(std::move(options)); }};
    HHOOK hook = SetWindowsHookExA(WH_CBT, watchCreation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Player player(folder);
    std::thread desktop([&] { player.play(toggles); });
    int status = runWindowsProgram(GetModuleHandleA(nullptr), openRecordingDevice, stepped);
    desktop.join();
    UnhookWindowsHookEx(hook);
    std::filesystem::remove_all(folder);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(devicesOpened, 1);
    std::string answered;
    for (const std::string& box : player.boxes) {
        answered += "\n  " + box;
    }
    ASSERT_EQ(player.windows.size(), toggles + 1)
        << "the game windows did not all appear; boxes answered:" << answered;
    ASSERT_EQ(gameWindowsCreated.size(), toggles + 1);
    std::vector<HWND> bound;
    std::vector<size_t> levelCalls;
    for (size_t i = 0; i < deviceCalls.size(); ++i) {
        if (deviceCalls[i].name == "SetCooperativeLevel") {
            bound.push_back(deviceCalls[i].window);
            levelCalls.push_back(i);
            EXPECT_EQ(deviceCalls[i].level, DWORD(DSSCL_PRIORITY)) << "call " << i;
            EXPECT_TRUE(deviceCalls[i].liveGameWindow) << "call " << i;
        }
    }
    EXPECT_EQ(bound, gameWindowsCreated);

    // After the first window only the level is asked for; the bank releases the device at the end.
    ASSERT_GE(levelCalls.size(), 2u);
    std::vector<std::string> later;
    for (size_t i = levelCalls[1]; i < deviceCalls.size(); ++i) {
        later.push_back(deviceCalls[i].name);
    }
    std::vector<std::string> expected(gameWindowsCreated.size() - 1, "SetCooperativeLevel");
    expected.push_back("Release");
    EXPECT_EQ(later, expected);

    // The question, then a warning for each of the two F1s towards full screen.
    const std::string warning = "Error: Mode Switch Failed.\nRunning In Windowed Mode.";
    EXPECT_EQ(player.boxes, (std::vector<std::string>{
                                "Start FullScreen?: Would You Like To Run In Fullscreen Mode?",
                                warning, warning}));
}

} // namespace
