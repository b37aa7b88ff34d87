// names.h -- the rule for a player's name on the board, and the form names are compared in
#pragma once

#include <optional>
#include <string>
#include <string_view>

// 1 to 12 characters from A-Z, a-z, 0-9, space and hyphen, no space at either end. Anything else
// (markup, quotes, lookalike letters from other scripts, invisible characters) is refused.
bool validName(std::string_view name);

// The name in lower case: "Ace" and "ACE" are one name.
std::string nameKey(std::string_view name);

// The name anonymous entries are shown under; nobody can claim it.
constexpr std::string_view AnonymousName = "anonymous";

// Why a name asked for with a game (a submission's or a live game's) cannot be used, or nothing
// when it can: one line for the refusal.
std::optional<std::string> nameRefusal(const std::string* name);
