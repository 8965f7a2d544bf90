// The seam where a way of breeding plugs into an island: a breeder draws
// what a generation needs from the process's generator and breeds the next
// population from the two parents selection kept. The island's generation
// loop knows breeders only through this interface; each breeder owns its
// state and resources (arrays, device objects) and releases them itself
// when it is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "common/device_choice.h"

struct IslandState;
class DeviceIsland;

// Each gene's crossover mask and mutation value as separate arrays, one
// entry per gene of the population: what the standard device sequence
// uploads, and where the initial draw keeps them for it.
struct RandomValues {
    std::vector<std::uint32_t> masks;           // crossover mask per gene, 15 or 30 bits
    std::vector<std::uint32_t> mutationValues;  // mutation value per gene, 0..dimension
};

class Breeder {
public:
    Breeder() = default;
    Breeder(const Breeder&) = delete;
    Breeder& operator=(const Breeder&) = delete;
    virtual ~Breeder() = default;

    // Before the initial population is drawn: what the breeder needs from
    // files (a device breeder's program source). False, after saying why on
    // standard error, when the island cannot run.
    virtual bool load(const GaParameters& params, int rank, const char* kernelFile) = 0;

    // Where the initial draw keeps every gene's mask and mutation value, or
    // nullptr when the breeder draws its own before its first breeding and
    // the initial ones are only drawn.
    virtual RandomValues* initialRandomValues() { return nullptr; }

    // After the initial population is drawn and decoded: the breeder's
    // resources (a device with its buffers and program). What it breeds on
    // (the platform's name, or the host engine's line) is announced as one
    // line on announcements, unless that is null. False, after saying why on
    // standard error, when the resources cannot be had.
    virtual bool open(IslandState& state, const GaParameters& params, int rank,
                      const DevicePick* pick, std::FILE* announcements) = 0;

    // The random values of one generation, from the process's generator.
    virtual void drawGeneration(const GaParameters& params) = 0;

    // The next population from state's parents into state.chromosomes and
    // state.floats, from the values drawGeneration drew.
    virtual void breed(IslandState& state, const GaParameters& params) = 0;

    // Before selection: whether state.fitness holds the fitness of the
    // population bred last, evaluated with the breeding (moved there now
    // when the breeder kept it aside); false when the population is still
    // to be evaluated.
    virtual bool takeBredFitness(IslandState& state) = 0;

    // What the breeder keeps at a generation boundary beyond state's arrays
    // (the host engine's fitness of the population it bred last), as
    // fixed-width little-endian fields, for an island's snapshot
    // (island_snapshot.h). Nothing for a breeder that keeps nothing: a device
    // breeder's buffers hold nothing from one generation to the next that it
    // does not write again before it reads it.
    virtual std::vector<std::uint8_t> keptAtBoundary() const { return {}; }

    // Takes back what keptAtBoundary gave, into a breeder opened for the
    // same run. False, changing nothing, when bytes cannot be its.
    virtual bool restoreKeptAtBoundary(std::span<const std::uint8_t> bytes) {
        return bytes.empty();
    }

    // Whether the breeder can no longer breed (an OpenCL call failed).
    virtual bool failed() const { return false; }

    // The OpenCL device the breeder breeds on, or nullptr when it has none.
    virtual DeviceIsland* device() { return nullptr; }
};
