// main.cpp -- the process entry of rockblast: installs the sound and hands over to the shell
#include "shell.h"

#include "hooks.h"

int main() {
    // The one place the game's sound is chosen: until a bank is installed here the game is
    // silent.
    return runApplication(nullptr);
}
