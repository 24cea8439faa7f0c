#pragma once

#include <chrono>

// RDM over a DMX Pro on the simulated driver: full discovery of `responders` devices, then GET DEVICE_INFO round
// the devices for `getPhase`, each beside E1.20's lower bound for the same work. Prints one figure a line.
// Throws std::runtime_error when the line does not deliver.
void runRdmBench(int responders, std::chrono::duration<double> getPhase);
