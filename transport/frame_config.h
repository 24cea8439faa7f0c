#pragma once

#include "model/dmx_types.h"
#include "transport/artnet_sender.h"
#include "transport/ddp_sender.h"
#include "transport/dongle_sender.h"
#include "transport/sacn_sender.h"

#include <chrono>
#include <cstdint>

// Everything the frame sender and the connections read from the settings and the output universe list, published
// by the UI thread as one immutable value whenever either changes. Each connection reads its own part.
struct TFrameConfig {
    TConnectionType Connection = TConnectionType::ctE131;
    std::uint8_t StartCode = 0;
    // Slots in a serial, E1.31 or Art-Net frame, 1..512; a DDP block always carries 512.
    int FrameLength = kDMXSlots;
    // The least time from one network frame to the next (the maximum rate's period); zero for no limit.
    std::chrono::nanoseconds FramePeriod{0};

    TSACNConfig E131;
    TDDPConfig DDP;
    TArtnetConfig Artnet;
    TDongleConfig Dongle;
};
