// win32_text.h -- text between the program's UTF-8 and the UTF-16 that Windows' wide calls take
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text in the given code page (UTF-8 unless told otherwise) as UTF-16.
inline std::wstring wideText(std::string_view text, UINT codePage = CP_UTF8) {
    int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// UTF-16 text as UTF-8.
inline std::string utf8Text(std::wstring_view text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}
