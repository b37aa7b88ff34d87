// end_signals.cpp -- the end signals' handlers and the hooks around the message box's fork
#include "end_signals.h"

#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform::signals {
namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t endSignal = 0;
volatile sig_atomic_t boxShowing = 0;
pid_t boxOwner = 0;
void (*pendingAfterFork)() = nullptr;

void endNow(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onEndSignal(int signal) {
    endSignal = signal;
    // The box's wait cannot be interrupted from here; the box goes with the process.
    if (boxShowing != 0) {
        endNow(signal);
    }
}

// In the box's process, right after the fork: it ends when this process ends, however that
// happens, and an end signal sent to it (Ctrl+C reaches the whole process group) ends it too.
void inBoxProcess() {
    if (boxShowing == 0) {
        return;
    }
    for (int signal : EndSignals) {
        std::signal(signal, SIG_DFL);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxOwner) {
        _exit(1); // the owner ended before the line above took effect
    }
}

void besideBoxProcess() {
    if (boxShowing == 0 || pendingAfterFork == nullptr) {
        return;
    }
    void (*afterFork)() = pendingAfterFork;
    pendingAfterFork = nullptr;
    afterFork();
}

} // namespace

void install() {
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : EndSignals) {
        sigaction(signal, &action, nullptr);
    }
    static bool hooked = false;
    if (!hooked) {
        pthread_atfork(nullptr, besideBoxProcess, inBoxProcess);
        hooked = true;
    }
}

int pending() {
    return endSignal;
}

void endByPendingSignal() {
    if (endSignal != 0) {
        endNow(endSignal);
    }
}

BoxScope::BoxScope(void (*afterFork)()) {
    boxOwner = getpid();
    pendingAfterFork = afterFork;
    boxShowing = 1;
    if (endSignal != 0) {
        endNow(endSignal);
    }
}

BoxScope::~BoxScope() {
    boxShowing = 0;
    pendingAfterFork = nullptr;
}

} // namespace platform::signals
