// The watchers of server_bench --watchers N: guests that WATCH a match's
// room and only read. They stand for players on other machines, so they run
// on a thread of their own, one real-time step (or a few nice levels) below
// the player bots on the same core: a player's line never waits behind their
// reading, and they still read everything. Past their WATCHING line they do
// not parse: every read takes all the socket holds into one large buffer,
// counts the line ends and drops the text.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace serverbench {

struct Audience {
    int port = 0;
    int perRoom = 0;  // watchers of each room
    int total = 0;    // watchers to connect in all

    std::mutex mutex;
    std::deque<std::string> rooms;  // codes of new rooms, handed over by the player bots

    std::atomic<int> watching{0};       // watchers answered with WATCHING
    std::atomic<bool> measuring{false};
    std::atomic<long> lines{0};         // lines read while measuring
    std::atomic<bool> stopping{false};
    std::thread thread;
};

void startAudience(Audience& audience);  // a no-op without watchers
void addRoom(Audience& audience, const std::string& code);  // its watchers connect
double audienceCpuSeconds(Audience& audience);  // of its thread so far
void stopAudience(Audience& audience);  // joins the thread and closes the connections

}  // namespace serverbench
