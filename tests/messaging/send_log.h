// A record of the messages that this process sends: every MPI_Isend on
// MPI_COMM_WORLD is logged with its destination and tag, through MPI's
// profiling interface, and then passed on to MPI unchanged. It shows the
// order of sends that no single receiver can see, such as the start messages
// to different islands, and that a message was not sent at all.
#pragma once

#include <ostream>
#include <vector>

struct SentMessage {
    int dest = 0;
    int tag = 0;
    friend bool operator==(const SentMessage&, const SentMessage&) = default;
};

std::ostream& operator<<(std::ostream& out, const SentMessage& sent);

// The sends since the log was last cleared, in the order they were started.
std::vector<SentMessage>& sendLog();
