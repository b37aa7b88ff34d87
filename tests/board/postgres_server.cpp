// postgres_server.cpp -- initdb, the postmaster as a child that dies with the test, createdb
#include "postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "board_process.h"

namespace {
const Millis ServerCeiling{60000};
constexpr const char* Port = "5432";
} // namespace

PostgresServer::PostgresServer() {
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
        if (std::filesystem::exists(entry.path() / "bin/postgres"))
            binDir = (entry.path() / "bin").string();
    }
    if (binDir.empty())
        throw std::runtime_error("no PostgreSQL server installed (Debian's postgresql package)");
    char pattern[] = "/tmp/board-pg-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    dir = pattern;
    uid = getuid();
    gid = getgid();
    if (uid == 0) {
        passwd* pw = getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("no postgres user to run the server as");
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        if (chown(dir.c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot give the server its folder");
    }
    if (!run({"initdb", "-D", dir + "/data", "-U", "board", "-A", "trust", "--no-sync", "-E", "UTF8"}))
        throw std::runtime_error("initdb failed");
    start();
}

void PostgresServer::start() {
    // No TCP at all: the socket in the folder is the only way in. fsync off, as nothing here
    // needs to outlive a crash of the machine.
    server = spawn({"postgres", "-D", dir + "/data", "-k", dir, "-c", "listen_addresses=", "-p", Port,
                    "-c", "fsync=off", "-c", "max_connections=40"});
    auto deadline = std::chrono::steady_clock::now() + scaled(ServerCeiling);
    while (!run({"pg_isready", "-q", "-h", dir, "-p", Port})) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the PostgreSQL server did not start");
        std::this_thread::sleep_for(Millis(50));
    }
}

void PostgresServer::stop() {
    if (server <= 0)
        return;
    kill(server, SIGINT);
    int status;
    waitpid(server, &status, 0);
    server = -1;
}

PostgresServer::~PostgresServer() {
    if (server > 0) {
        kill(server, SIGQUIT); // the immediate shutdown
        int status;
        waitpid(server, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string PostgresServer::newDatabase(const std::string& name) {
    if (!run({"createdb", "-h", dir, "-p", Port, "-U", "board", name}))
        throw std::runtime_error("createdb failed");
    return "postgresql://board@/" + name + "?host=" + dir + "&port=" + Port;
}

pid_t PostgresServer::spawn(const std::vector<std::string>& args) {
    std::string program = binDir + "/" + args[0];
    // The tools find each other beside their own path, so they are named by it: Debian keeps
    // them off PATH.
    std::vector<std::string> copy = args;
    copy[0] = program;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The server goes with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        // The tools' chatter stays out of the test's output; the server's own log is its stderr.
        if (args[0] != "postgres") {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

bool PostgresServer::run(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + scaled(ServerCeiling);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(Millis(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
