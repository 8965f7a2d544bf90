// Pauses of the MPI library's own waits in MPI_Finalize, lengthened so that a
// process that finishes first waits for the others without using the CPU.
#pragma once

// From here on, the short pauses that the MPI library takes between polls
// (usleep) grow, call by call, from 1 ms to 20 ms. Called just before
// MPI_Finalize; nothing else in the process pauses with usleep by then.
void lengthenLibraryPausesForFinalize();
