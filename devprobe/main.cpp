// devprobe: every process of the job runs the kernel "vecAdd" once on its own
// OpenCL device and prints the resulting values and the kernel's execution
// time. The kernel source is DEVPROBE_KERNEL_FILE (relative to the
// executable's folder when installed) unless --kernel names another.
#include "common/device_placement.h"
#include "common/kernel_path.h"
#include "common/launch_check.h"
#include "common/mpi_frame.h"
#include "devprobe/probe_options.h"
#include "devprobe/vector_add_probe.h"

int main(int argc, char** argv) {
    const LaunchClaim claim = readLaunchClaim();
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    const std::string mismatch = describeLaunchMismatch(claim, frame.size, mpiLibraryVersion());
    if (!mismatch.empty()) return endWithoutRole(frame, "devprobe", "", mismatch);
    const ProbeOptions options =
        parseProbeOptions(argc, argv, defaultKernelFile(DEVPROBE_KERNEL_FILE));
    if (!options.run) return endWithoutRole(frame, "devprobe", options.text, options.error);
    const DevicePlacement placement =
        placeDevices(options.devices, frame.rank, true, "devprobe", "processes");
    if (!placement.error.empty()) return endWithoutRole(frame, "devprobe", "", placement.error);
    announceProcess(frame);
    const ProbeOutcome outcome =
        runVectorAddProbe(frame.rank, options.kernelFile.c_str(),
                          placement.standard ? nullptr : &placement.pick, options.verbose);
    if (outcome == ProbeOutcome::NoKernelSource) {
        // Nothing ran, so there is nothing for the user to look at: stop
        // without the key wait, and say so in the exit status.
        (void)leaveMpiFrame(false);
        return 1;
    }
    const int status = leaveMpiFrame(true);
    // The output is complete either way; a failed OpenCL call shows only here
    // and in the diagnostics on standard error.
    return outcome == ProbeOutcome::Completed ? status : 1;
}
