// screen_regions.h -- where the title screen and the start of play show, for the program tests
#pragma once

// Rectangles of the picture in playfield units (one pixel a unit in a 640 x 480 client area).
struct Box {
    int x, y, width, height;
};
constexpr Box titleText{230, 70, 176, 25};   // "ROCKBLAST"
constexpr Box keyLegend{120, 230, 480, 175}; // the six legend lines
constexpr Box middle{305, 225, 30, 30};      // where the ship stands at the start of play

// The title alone lights about 500 pixels of its box and the legend about 3500 of its own; a
// rock drifting through loses most of its pixels between shots.
constexpr int TitleShown = 300;
constexpr int TitleGone = 100;
constexpr int LegendShown = 2000;
constexpr int ShipShown = 40;
