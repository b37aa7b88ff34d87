// board_commands_test.cpp -- the board's address, a link's replay address, names in a query and
// keys.txt read back: the parts of the board commands that take text from outside
#include "board_commands.h"
#include "player_keys.h"

#include <gtest/gtest.h>

#include <vector>

// The scheme is matched in any case but handed back as typed, and trailing slashes are dropped so
// that a path can be appended to the base. Anything else gives an empty string: another scheme or
// none, no host once the slashes are gone, a query, a space or a control byte.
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
    // The number moves from /watch/12 into /api/v1/games/12/replay; whatever stands before /watch,
    // such as /arcade below, is kept, and a slash after the number is allowed.
    EXPECT_EQ(replayAddress("http://127.0.0.1:8080/watch/12"),
              "http://127.0.0.1:8080/api/v1/games/12/replay");
    EXPECT_EQ(replayAddress("https://b.example/arcade/watch/7/"),
              "https://b.example/arcade/api/v1/games/7/replay");
    EXPECT_EQ(replayAddress("https://b.example/files/game.rbr"),
              "https://b.example/files/game.rbr");
    // 7x is not wholly a number, so this is no watch link and the address comes back unchanged,
    // like that of a plain file.
    EXPECT_EQ(replayAddress("https://b.example/watch/7x"), "https://b.example/watch/7x");
    EXPECT_EQ(replayAddress("file:///etc/passwd"), "");
}

TEST(BoardAddress, ChosenFromOptionThenEnvironmentThenSettings) {
    // The commented line does not count, spaces around the key and the value are trimmed, and the
    // later of two board lines wins.
    std::string settings =
        "# board = http://commented\nboard=http://first\n  board =  http://last  \n";
    EXPECT_EQ(chooseBoard("http://option", "http://env", settings), "http://option");
    EXPECT_EQ(chooseBoard("", "http://env", settings), "http://env");
    EXPECT_EQ(chooseBoard("", "", settings), "http://last");
    // A null pointer stands for an unset environment variable, and the key must match whole:
    // boards is not board.
    EXPECT_EQ(chooseBoard("", nullptr, "boards = http://x\n"), "");
}

TEST(LivePlay, ChosenByOptionOrSettings) {
    EXPECT_TRUE(chooseLive(true, ""));
    EXPECT_TRUE(chooseLive(false, "board = http://b\nlive = yes\n"));
    // As with the board, the last live line decides, here and in the reversed order below.
    EXPECT_TRUE(chooseLive(false, "live = no\n  live=yes  \n"));
    EXPECT_FALSE(chooseLive(false, "live = yes\nlive = no\n"));
    // Only the word yes turns live play on; 1 does not.
    EXPECT_FALSE(chooseLive(false, "# live = yes\nlive = 1\n"));
}

// --live plays, with the board's --name and --board; it goes with no other command.
TEST(LivePlay, OptionsAreRead) {
    // Rows marked Wrong also expect live false and both texts empty, so a refused command line
    // must leave none of its options behind, even those read before the mistake. The third row
    // shows that --live has to come before --name.
    struct Case {
        std::vector<const char*> args;
        CommandLine::Mode mode;
        bool live;
        const char* name;
        const char* board;
    } cases[] = {
        {{"--live"}, CommandLine::Mode::Play, true, "", ""},
        {{"--live", "--name", "Ada", "--board", "http://b"}, CommandLine::Mode::Play, true, "Ada",
         "http://b"},
        {{"--name", "Ada", "--live"}, CommandLine::Mode::Wrong, false, "", ""},
        {{"--live", "--replay", "x.rbr"}, CommandLine::Mode::Wrong, false, "", ""},
        {{"--live", "--live"}, CommandLine::Mode::Wrong, false, "", ""},
        {{"--live", "--name"}, CommandLine::Mode::Wrong, false, "", ""},
        {{"--world", "--live"}, CommandLine::Mode::Wrong, false, "", ""},
        {{"--world", "--name", "Ada"}, CommandLine::Mode::Wrong, false, "", ""},
    };
    for (const Case& c : cases) {
        // The parser is given the program's name as its first argument, as main would be.
        std::vector<const char*> argv = {"rockblast"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLine read = parseCommandLine(int(argv.size()), argv.data());
        std::string shown = c.args.empty() ? "" : c.args.front();
        EXPECT_EQ(read.mode, c.mode) << shown << " " << read.problem;
        EXPECT_EQ(read.live, c.live) << shown;
        EXPECT_EQ(read.name, c.name) << shown;
        EXPECT_EQ(read.board, c.board) << shown;
    }
}

TEST(BoardQuery, NamesAreEncoded) {
    EXPECT_EQ(encodeQueryValue("Ace Pilot-2"), "Ace%20Pilot-2");
    // Left bare, these characters would end the value or the whole query early.
    EXPECT_EQ(encodeQueryValue("a&b=c#"), "a%26b%3Dc%23");
    // Encoding goes byte by byte, so the two UTF-8 bytes of one accented letter become two
    // escapes.
    EXPECT_EQ(encodeQueryValue("\xc3\xa9"), "%C3%A9");
}

// Names may hold spaces: the key is the last word. Lines that hold no plausible key, and a name's
// second line, are left out; a name is found in any case and its key replaced in place.
TEST(PlayerKeysFile, ReadsWhatItWrites) {
    std::string key1(64, 'a'), key2(64, 'b');
    // Only two lines survive: the first, despite its carriage return, and the last, despite its
    // missing newline. The refused "Bo short" does not claim the name, so the later Bo line still
    // counts.
    std::vector<PlayerKey> keys = parsePlayerKeys("Ace Pilot " + key1 +
                                                  "\r\n\nbroken\nBo short\n"
                                                  "ACE PILOT " +
                                                  key2 + "\nBo " + key2);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "Ace Pilot");
    EXPECT_EQ(keys[0].key, key1);
    ASSERT_NE(findPlayerKey(keys, "ace pilot"), nullptr);
    // The whole name must match, not just its beginning.
    EXPECT_EQ(findPlayerKey(keys, "Ace"), nullptr);
    // Bo keeps its stored spelling and its place, while the unknown name New goes to the end.
    setPlayerKey(keys, "bo", key1);
    setPlayerKey(keys, "New", key2);
    EXPECT_EQ(formatPlayerKeys(keys),
              "Ace Pilot " + key1 + "\nBo " + key1 + "\nNew " + key2 + "\n");
    EXPECT_EQ(parsePlayerKeys(formatPlayerKeys(keys)).size(), 3u);
}
