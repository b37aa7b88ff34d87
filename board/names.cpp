// names.cpp -- checking and folding players' names
#include "names.h"

namespace {
// Checks the names players ask for and folds them to lower case for comparison, working byte by
// byte on ASCII alone.
constexpr size_t MaxNameLength = 12;

bool allowedChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-';
}
} // namespace

bool validName(std::string_view name) {
    // The empty test must come first: front and back are undefined on an empty view.
    if (name.empty() || name.size() > MaxNameLength || name.front() == ' ' || name.back() == ' ')
        return false;
    for (char c : name) {
        if (!allowedChar(c))
            return false;
    }
    return true;
}

std::string nameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// A missing name, passed as null, gets the same refusal as a malformed one.
std::optional<std::string> nameRefusal(const std::string* name) {
    if (!name || !validName(*name))
        return "a name is 1 to 12 letters A-Z, digits, spaces and hyphens, with no space at either end";
    // Compared after folding, so "Anonymous" is refused too.
    if (nameKey(*name) == AnonymousName)
        return "the name anonymous cannot be claimed";
    return std::nullopt;
}
