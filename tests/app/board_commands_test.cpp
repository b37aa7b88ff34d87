// board_commands_test.cpp -- the board's address, a link's replay address, names in a query and
// keys.txt read back: the parts of the board commands that take text from outside
#include "board_commands.h"
#include "player_keys.h"

#include <gtest/gtest.h>

TEST(BoardAddress, TakesHttpAndHttpsAlone) {
    struct Case {
        const char* given;
        const char* base;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTPS://board.example/arcade//", "HTTPS://board.example/arcade"},
        {"ftp://board.example", ""},
        {"board.example", ""},
        {"http://", ""},
        {"http:///", ""},
        {"http://board.example/?x=1", ""},
        {"http://board.example/a b", ""},
        {"http://board.example/\x1b[2J", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boardBase(c.given), c.base) << c.given;
}

TEST(BoardAddress, AWatchLinkLeadsToItsReplay) {
    EXPECT_EQ(replayAddress("http://127.0.0.1:8080/watch/12"),
              "http://127.0.0.1:8080/api/v1/games/12/replay");
    EXPECT_EQ(replayAddress("https://b.example/arcade/watch/7/"),
              "https://b.example/arcade/api/v1/games/7/replay");
    EXPECT_EQ(replayAddress("https://b.example/files/game.rbr"),
              "https://b.example/files/game.rbr");
    EXPECT_EQ(replayAddress("https://b.example/watch/7x"), "https://b.example/watch/7x");
    EXPECT_EQ(replayAddress("file:///etc/passwd"), "");
}

TEST(BoardAddress, ChosenFromOptionThenEnvironmentThenSettings) {
    std::string settings =
        "# board = http://commented\nboard=http://first\n  board =  http://last  \n";
    EXPECT_EQ(chooseBoard("http://option", "http://env", settings), "http://option");
    EXPECT_EQ(chooseBoard("", "http://env", settings), "http://env");
    EXPECT_EQ(chooseBoard("", "", settings), "http://last");
    EXPECT_EQ(chooseBoard("", nullptr, "boards = http://x\n"), "");
}

TEST(BoardQuery, NamesAreEncoded) {
    EXPECT_EQ(encodeQueryValue("Ace Pilot-2"), "Ace%20Pilot-2");
    EXPECT_EQ(encodeQueryValue("a&b=c#"), "a%26b%3Dc%23");
    EXPECT_EQ(encodeQueryValue("\xc3\xa9"), "%C3%A9");
}

// Names may hold spaces: the key is the last word. Lines that hold no plausible key, and a name's
// second line, are left out; a name is found in any case and its key replaced in place.
TEST(PlayerKeysFile, ReadsWhatItWrites) {
    std::string key1(64, 'a'), key2(64, 'b');
    std::vector<PlayerKey> keys = parsePlayerKeys("Ace Pilot " + key1 +
                                                  "\r\n\nbroken\nBo short\n"
                                                  "ACE PILOT " +
                                                  key2 + "\nBo " + key2);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "Ace Pilot");
    EXPECT_EQ(keys[0].key, key1);
    ASSERT_NE(findPlayerKey(keys, "ace pilot"), nullptr);
    EXPECT_EQ(findPlayerKey(keys, "Ace"), nullptr);
    setPlayerKey(keys, "bo", key1);
    setPlayerKey(keys, "New", key2);
    EXPECT_EQ(formatPlayerKeys(keys),
              "Ace Pilot " + key1 + "\nBo " + key1 + "\nNew " + key2 + "\n");
    EXPECT_EQ(parsePlayerKeys(formatPlayerKeys(keys)).size(), 3u);
}
