// pages.h -- the board's own small pages: the board itself, and the page that opens a game to watch
#pragma once

#include <string_view>

// /board: the three periods, ranks, names, scores, levels, dates and platforms, read from the API
// by board.js and written into the page as text, never as markup.
extern const std::string_view BoardHtml;
extern const std::string_view BoardJs;
// /watch/ID: fetches the entry's replay, puts it where the game's page looks for a replay to watch
// (its IndexedDB store, under "watch") and opens the game page watching it.
extern const std::string_view WatchHtml;
extern const std::string_view WatchJs;
// /board.json, beside the game's page: tells the page that it was served by a board and where the
// board's API is. A plain static folder has none, and the page then shows no board at all.
extern const std::string_view BoardJson;
