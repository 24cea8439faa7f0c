#pragma once

#include <chrono>

// RDM over a DMX Pro on the simulated driver: full discovery of `responders` devices, then GET DEVICE_INFO round
// the devices for `getPhase`, each beside E1.20's lower bound for the same work. Then the same devices behind an
// Art-Net node of the bench's own on loopback (ports 26454 and 26455): their table fetched, and GETs for `getPhase`
// through the program's Art-Net socket. Prints one figure a line.
// Throws std::runtime_error when the line does not deliver.
void runRdmBench(int responders, std::chrono::duration<double> getPhase);
