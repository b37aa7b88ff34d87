// dsound_output.h -- the output over DirectSound 8, the one audio unit that sees Windows headers
#pragma once

#include "sound_output.h"

#include <memory>

struct IDirectSound8;

// DirectSound mixes the voices itself: every SoundBuffer is a real secondary buffer, and a
// duplicate is made by DirectSound so that it shares its original's memory.
class DsoundOutput : public SoundOutput {
  public:
    // The Win32 window handle (HWND) of the shell's window record, to bind the device to.
    using WindowHandleOf = void* (*)(AppWindow* window);

    // Opens a DirectSound 8 device into *device and returns the platform's answer.
    using DeviceOpener = HResult (*)(IDirectSound8** device);
    // The program's opener: the default output (DirectSoundCreate8, no device identifier).
    static HResult openDefaultDevice(IDirectSound8** device);

    // A factory that opens the device with openDevice and binds its cooperative level through
    // handleOf. Tests pass an opener whose device records what it is asked.
    static OutputFactory factory(WindowHandleOf handleOf,
                                 DeviceOpener openDevice = openDefaultDevice);
    ~DsoundOutput() override;

    DsoundOutput(const DsoundOutput&) = delete;
    DsoundOutput& operator=(const DsoundOutput&) = delete;

    HResult setCooperativeLevel(AppWindow* window, uint32_t level) override;
    // Creates the primary buffer, sets this format on it and releases it; the device keeps it.
    HResult setPrimaryFormat(const WaveFormat& format) override;
    HResult createBuffer(const BufferDescription& description,
                         std::unique_ptr<SoundBuffer>* buffer) override;
    HResult duplicateBuffer(SoundBuffer& original,
                            std::unique_ptr<SoundBuffer>* duplicate) override;

  private:
    DsoundOutput(IDirectSound8* device, WindowHandleOf handleOf);

    IDirectSound8* device;
    WindowHandleOf handleOf;
};
