/*
 * Paces a polling loop: idle() counts off the free polls before it sleeps, and reset() restores
 * both the count and the pause.
 */
#include "archipel/messaging/idle_backoff.h"

#include <algorithm>
#include <thread>

IdleBackoff::IdleBackoff(Settings settings) : settings_(settings), pause_(settings.firstPause) {}

void IdleBackoff::idle() {
    if (idlePolls_ < settings_.pollsWithoutPause) {
        ++idlePolls_;
        return;
    }
    std::this_thread::sleep_for(pause_);
    // With serverBackoff the sleeps are 200, 400, 800 and then 1000 us, as 1600 is capped.
    pause_ = std::min(pause_ * 2, settings_.longestPause);
}

void IdleBackoff::reset() {
    idlePolls_ = 0;
    pause_ = settings_.firstPause;
}
