// A sound server that takes every connection and never says a word: an
// audio system that hangs. The game must neither wait for it nor let it
// through to the terminal.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct SilentServer {
    std::string path;
    int fd = -1;
    bool listening = false;
    std::atomic<bool> stop{false};
    std::vector<int> clients; // held open, so every client waits on
    std::thread acceptor;

    // Listens on a new Unix socket at `at`; `listening` says whether it does.
    explicit SilentServer(const std::string& at) : path(at) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        listening = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    listen(fd, 64) == 0;
        if (listening) {
            acceptor = std::thread([this] { AcceptAll(); });
        }
    }
    ~SilentServer() {
        stop = true;
        if (acceptor.joinable()) {
            acceptor.join();
        }
        for (int client : clients) {
            close(client);
        }
        if (fd >= 0) {
            close(fd);
        }
        unlink(path.c_str());
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Accepting keeps the backlog from filling over many runs; a client
    // meets the same silence either way.
    void AcceptAll() {
        while (!stop) {
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) {
                continue;
            }
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                clients.push_back(client);
            }
        }
    }
};
