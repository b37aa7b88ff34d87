// sound_bank.h -- the game's view of audio: ten cues played, stopped and queried by number
#pragma once

#include "audio_device.h"
#include "cue_table.h"
#include "hooks.h"
#include "sound_effect.h"
#include "wave_source.h"

#include <array>
#include <memory>

// The program constructs one bank over its output backend and installs it with
// installSoundCues(&bank); the game's first initGame then calls createSoundBank. Without a
// usable device the bank stays empty and every cue is silent.
class SoundBank : public SoundCues {
  public:
    static constexpr uint32_t voicesPerCue = 5;

    explicit SoundBank(OutputFactory openOutput);

    // Builds the device and the ten effects. Runs once; later calls change nothing.
    void createSoundBank(AppWindow* window) override;
    // Called by the program for every window the shell creates. DirectSound is heard only while
    // the window its device is bound to is active, so a window created again (a display toggle)
    // takes the device over at the same level; the voices and effects stay as they are. Before
    // the bank is built, or without a device, it does nothing; a refusal is ignored, like every
    // other failure of the device.
    void followWindow(AppWindow* window);
    void playCue(int32_t id) override;
    // Only the sounds that last while something lasts can be stopped: Thrust and the two drones.
    void stopCue(int32_t id) override;
    bool isCuePlaying(int32_t id) override;

    // The effect of a cue, or null when the cue has none.
    SoundEffect* effect(int32_t id);

  private:
    AudioDevice audioDevice;
    bool built = false;
    // The sources of the effects point into these, so they are declared before the effects.
    std::array<WaveFormat, cueCount> formats{};
    std::array<std::unique_ptr<SoundEffect>, cueCount> effects;
};
