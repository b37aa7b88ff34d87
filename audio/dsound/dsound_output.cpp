// dsound_output.cpp -- the DirectSound 8 device, its primary format and its secondary buffers
#include "dsound_output.h"

#include <cstring>
#include <new>

// DirectSound's header expects the Windows and wave-format definitions before it.
#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

#if defined(__i386__)
// Implements the sound output over DirectSound 8. The factory opens a device and gives its
// reference to a DsoundOutput, which creates or duplicates secondary buffers; adopt wraps each in
// a DsoundBuffer that releases it when destroyed. DirectSound's failure codes are passed on, while
// a wrapper that cannot be allocated gives E_OUTOFMEMORY after its interface is released. The size
// check below is five 4-byte fields plus a 16-byte GUID, 36 in all.
static_assert(sizeof(DSBUFFERDESC) == 36, "the buffer description of the 32-bit program");
#endif

namespace {

// Carries the fixed fields only, not extra bytes that might follow a format. That is enough for
// plain PCM, where cbSize is 0.
WAVEFORMATEX waveFormatEx(const WaveFormat& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = format.wFormatTag;
    wave.nChannels = format.nChannels;
    wave.nSamplesPerSec = format.nSamplesPerSec;
    wave.nAvgBytesPerSec = format.nAvgBytesPerSec;
    wave.nBlockAlign = format.nBlockAlign;
    wave.wBitsPerSample = format.wBitsPerSample;
    wave.cbSize = format.cbSize;
    return wave;
}

// One secondary buffer, a voice. Every call goes straight to DirectSound and its result comes
// back unchanged, so the effects see the platform's own codes (DSERR_BUFFERLOST among them).
class DsoundBuffer final : public SoundBuffer {
  public:
    // Takes over the caller's reference without an AddRef, so the caller must not release the
    // interface once this object exists.
    explicit DsoundBuffer(IDirectSoundBuffer* buffer) : buffer(buffer) {}
    ~DsoundBuffer() override { buffer->Release(); }

    // A copy would release the same reference a second time.
    DsoundBuffer(const DsoundBuffer&) = delete;
    DsoundBuffer& operator=(const DsoundBuffer&) = delete;

    HResult lock(uint32_t offset, uint32_t bytes, uint8_t** region,
                 uint32_t* regionBytes) override {
        void* first = nullptr;
        DWORD firstBytes = 0;
        // The null second region tells DirectSound not to lock the part that wraps round to the
        // start. In a 3000-byte buffer, 1500 bytes from offset 2000 therefore yield 1000, so
        // callers must go by *regionBytes and not by what they asked for.
        HRESULT result = buffer->Lock(offset, bytes, &first, &firstBytes, nullptr, nullptr, 0);
        if (SUCCEEDED(result)) {
            *region = static_cast<uint8_t*>(first);
            *regionBytes = firstBytes;
        }
        return result;
    }
    HResult unlock(uint8_t* region, uint32_t regionBytes) override {
        // Matches lock, which hands out one region: the second is null with 0 bytes. The region
        // must be the pointer lock returned.
        return buffer->Unlock(region, regionBytes, nullptr, 0);
    }
    HResult play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
        return buffer->Play(reserved, priority, flags);
    }
    HResult stop() override { return buffer->Stop(); }
    HResult getStatus(uint32_t* status) override {
        // GetStatus writes a DWORD, a different type from uint32_t on Windows, so it goes through
        // a local. On failure *status keeps its value.
        DWORD read = 0;
        HRESULT result = buffer->GetStatus(&read);
        if (SUCCEEDED(result)) {
            *status = read;
        }
        return result;
    }
    HResult restore() override { return buffer->Restore(); }
    HResult setVolume(int32_t volume) override { return buffer->SetVolume(volume); }
    HResult setFrequency(uint32_t frequency) override { return buffer->SetFrequency(frequency); }
    HResult setPan(int32_t pan) override { return buffer->SetPan(pan); }

    // Owned by this object, and public so that duplicateBuffer can pass it to DirectSound.
    IDirectSoundBuffer* const buffer;
};

// Hands a buffer DirectSound has just made to its owner, or releases it when that fails.
HResult adopt(IDirectSoundBuffer* made, std::unique_ptr<SoundBuffer>* owner) {
    std::unique_ptr<SoundBuffer> voice(new (std::nothrow) DsoundBuffer(made));
    if (!voice) {
        // No DsoundBuffer was constructed, so its destructor cannot release the interface.
        made->Release();
        return E_OUTOFMEMORY;
    }
    *owner = std::move(voice);
    return S_OK;
}

} // namespace

// Takes over the device's reference, which the destructor releases.
DsoundOutput::DsoundOutput(IDirectSound8* openedDevice, WindowHandleOf windowHandleOf)
    : device(openedDevice), handleOf(windowHandleOf) {}

DsoundOutput::~DsoundOutput() {
    device->Release();
}

HResult DsoundOutput::openDefaultDevice(IDirectSound8** device) {
    return DirectSoundCreate8(nullptr, device, nullptr);
}

OutputFactory DsoundOutput::factory(WindowHandleOf handleOf, DeviceOpener openDevice) {
    // The two function pointers are captured by value, so the returned factory can be kept and
    // called more than once, opening a device each time.
    return [handleOf, openDevice](std::unique_ptr<SoundOutput>* output) -> HResult {
        IDirectSound8* device = nullptr;
        HRESULT result = openDevice(&device);
        if (FAILED(result)) {
            return result;
        }
        std::unique_ptr<SoundOutput> made(new (std::nothrow) DsoundOutput(device, handleOf));
        if (!made) {
            // The failed allocation left no DsoundOutput to own the device, so its reference is
            // dropped here.
            device->Release();
            return E_OUTOFMEMORY;
        }
        *output = std::move(made);
        return S_OK;
    };
}

HResult DsoundOutput::setCooperativeLevel(AppWindow* window, uint32_t level) {
    // Without a handleOf the window handle is null, and DirectSound's own answer to that is
    // returned.
    auto hwnd = static_cast<HWND>(handleOf != nullptr ? handleOf(window) : nullptr);
    return device->SetCooperativeLevel(hwnd, level);
}

HResult DsoundOutput::setPrimaryFormat(const WaveFormat& format) {
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // DirectSound requires a primary buffer to be described with size 0 and no format, which the
    // zeroed struct already gives; the format follows through SetFormat.
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT result = device->CreateSoundBuffer(&description, &primary, nullptr);
    if (FAILED(result)) {
        return result;
    }
    WAVEFORMATEX wave = waveFormatEx(format);
    result = primary->SetFormat(&wave);
    primary->Release();
    // Any success code is reported as plain S_OK.
    return FAILED(result) ? result : S_OK;
}

HResult DsoundOutput::createBuffer(const BufferDescription& description,
                                   std::unique_ptr<SoundBuffer>* buffer) {
    // DirectSound copies the format as it creates the buffer, so a local copy serves.
    WAVEFORMATEX wave{};
    DSBUFFERDESC native{};
    native.dwSize = sizeof native;
    native.dwFlags = description.dwFlags;
    native.dwBufferBytes = description.dwBufferBytes;
    native.dwReserved = description.dwReserved;
    if (description.lpwfxFormat != nullptr) {
        wave = waveFormatEx(*description.lpwfxFormat);
        // wave is declared outside this block because the pointer must still be valid at the
        // CreateSoundBuffer call. A null format stays null.
        native.lpwfxFormat = &wave;
    }
    // AudioGuid and GUID are separate types copied as raw bytes, so unequal sizes would make the
    // copy below wrong.
    static_assert(sizeof native.guid3DAlgorithm == sizeof description.guid3DAlgorithm);
    std::memcpy(&native.guid3DAlgorithm, description.guid3DAlgorithm.data(),
                sizeof native.guid3DAlgorithm);

    IDirectSoundBuffer* created = nullptr;
    HRESULT result = device->CreateSoundBuffer(&native, &created, nullptr);
    return FAILED(result) ? result : adopt(created, buffer);
}

HResult DsoundOutput::duplicateBuffer(SoundBuffer& original,
                                      std::unique_ptr<SoundBuffer>* duplicate) {
    // Every buffer of this output was made by createBuffer or here, so it is a DsoundBuffer.
    auto& source = static_cast<DsoundBuffer&>(original);
    IDirectSoundBuffer* copy = nullptr;
    // The original keeps its own reference; the copy arrives with a new one, which adopt hands to
    // the new voice.
    HRESULT result = device->DuplicateSoundBuffer(source.buffer, &copy);
    return FAILED(result) ? result : adopt(copy, duplicate);
}
