// hresult.h -- the result codes of the audio layer: 0 or positive for success, negative for failure
#pragma once

#include <cstdint>

using HResult = int32_t;

// The codes keep the platform's own names and values so a backend over the native sound API can
// pass its results straight through. Each is guarded because that backend's system headers
// define the same names as macros with the same values.
#ifndef S_OK
constexpr HResult S_OK = 0;
#endif
#ifndef S_FALSE
constexpr HResult S_FALSE = 1;
#endif
#ifndef E_NOTIMPL
constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);
#endif
#ifndef E_FAIL
constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
#endif
#ifndef CO_E_NOTINITIALIZED
constexpr HResult CO_E_NOTINITIALIZED = static_cast<HResult>(0x800401F0u);
#endif
#ifndef E_OUTOFMEMORY
constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
#endif
#ifndef E_INVALIDARG
constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);
#endif
#ifndef DSERR_BUFFERLOST
constexpr HResult DSERR_BUFFERLOST = static_cast<HResult>(0x88780096u);
#endif

inline bool failed(HResult result) {
    return result < 0;
}
