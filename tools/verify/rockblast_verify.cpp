// rockblast_verify.cpp -- a console verifier of replay files, built for every platform from the rules
#include <cstdio>
#include <cstring>

#include "verify_command.h"

// rockblast_verify FILE [--trace]: what `rockblast --verify` does, as a console program that the
// cross-build test runs on Linux, under Wine and under Node.
int main(int argc, char** argv) {
    const char* path = nullptr;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (path == nullptr)
            path = argv[i];
        else
            path = "";
    }
    if (path == nullptr || *path == '\0') {
        std::fprintf(stderr, "usage: rockblast_verify FILE [--trace]\n");
        return 2;
    }
    return verifyCommand(path, trace, stdout, stderr);
}
