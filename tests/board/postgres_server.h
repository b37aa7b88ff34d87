// postgres_server.h -- a PostgreSQL server of Debian's packages for one test program: its own
// cluster in a temporary folder, reached only through a Unix socket there
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class PostgresServer {
  public:
    // Starts the server (as the postgres user when the tests run as root: the server refuses
    // root) and waits until it takes connections.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes an empty database and returns its postgresql:// URL.
    std::string newDatabase(const std::string& name);
    // Shuts the server down as an operator would (its fast shutdown: sessions are ended), and
    // awaits its end; start() starts it again on the same folder and awaits its connections.
    void stop();
    void start();

  private:
    // Runs a program of the server's (by name, from its bin folder) as the server's user, within
    // the scaled ceiling; true when it exits 0.
    bool run(const std::vector<std::string>& args);
    pid_t spawn(const std::vector<std::string>& args);

    std::string dir;
    std::string binDir;
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t server = -1;
};
