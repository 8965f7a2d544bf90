// How a process that polls for messages waits between two polls that found
// nothing: at first not at all, since a message on its way arrives within
// microseconds, then with a sleep that doubles from firstPause up to
// longestPause while nothing arrives. A poll that finds something starts
// over. A message therefore waits at most longestPause (plus the kernel's
// timer slack, about 50 us, and one poll) before it is seen, and a process
// that waits long uses almost no CPU: the server between migrations, an
// island for a round's slowest island, every process while others compile
// their kernels. Only the pauses change: the polls themselves, and so the MPI
// calls, are the same in number per poll and in order.
#pragma once

#include <chrono>

class IdleBackoff {
public:
    struct Settings {
        int pollsWithoutPause;
        std::chrono::microseconds firstPause;
        std::chrono::microseconds longestPause;
    };

    explicit IdleBackoff(Settings settings);

    // After a poll that found nothing: returns at once for the first
    // pollsWithoutPause polls, then sleeps the current pause and doubles it.
    void idle();
    // After a poll that found something.
    void reset();

    std::chrono::microseconds currentPause() const { return pause_; }

private:
    Settings settings_;
    int idlePolls_ = 0;
    std::chrono::microseconds pause_;
};

// The server's sweeps over the islands. A sweep probes every island for every
// kind of message, so it pauses from its first idle sweep on. Under the
// asynchronous schedule no island waits for the server (a migrant a
// millisecond late is taken a few generations later), and its messages come
// every few tens of microseconds in a job of several islands: a pause of at
// least 200 us between sweeps takes them in batches. A synchronous round
// waits for the server's answer, so its pauses stay short.
constexpr IdleBackoff::Settings serverBackoff{1, std::chrono::microseconds{200},
                                              std::chrono::microseconds{1000}};
constexpr IdleBackoff::Settings roundServerBackoff{1, std::chrono::microseconds{50},
                                                   std::chrono::microseconds{250}};

// A wait for one message (awaitMessage: an island's start, a round's answer
// and its migrants): a few quick polls for an answer already on its way,
// then short pauses, since the island does nothing else meanwhile.
constexpr IdleBackoff::Settings messageWaitBackoff{16, std::chrono::microseconds{50},
                                                   std::chrono::microseconds{250}};
