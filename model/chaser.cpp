#include "model/chaser.h"

#include <algorithm>

namespace {
constexpr int kRGBPhases = 3;
constexpr int kRGBWPhases = 4;
constexpr int kFirstBlockGrouping = static_cast<int>(TChaseGrouping::cg1);

// Sets every `step`-th channel from `first` up to `last`, skipping those before channel 1.
void lightEvery(TDMXArray& levels, int first, int last, int step, std::uint8_t level)
{
    if (first < 1)
        first += (1 - first + step - 1) / step * step;
    last = std::min(last, kDMXSlots);
    for (int channel = first; channel <= last; channel += step)
        levels.at(static_cast<std::size_t>(channel)) = level;
}

int phaseCount(TChaseGrouping grouping)
{
    return grouping == TChaseGrouping::cgRGB ? kRGBPhases : kRGBWPhases;
}
} // namespace

int chaseBlockSize(TChaseGrouping grouping)
{
    const int ordinal = static_cast<int>(grouping);
    return ordinal < kFirstBlockGrouping ? 0 : ordinal - kFirstBlockGrouping + 1;
}

void lightChaser(TDMXArray& levels, TChannelRange range, TChaseGrouping grouping, int position, std::uint8_t level)
{
    std::fill(levels.begin() + 1, levels.end(), std::uint8_t{0});
    const int first = range.Start + position - 1;
    switch (grouping) {
    case TChaseGrouping::cgRGB:
        lightEvery(levels, first, range.End, kRGBPhases, level);
        return;
    case TChaseGrouping::cgRGBW3:
        if (position % kRGBWPhases == 0)
            lightEvery(levels, range.Start, range.End, 1, level);
        else
            lightEvery(levels, first, range.End, kRGBPhases, level);
        return;
    case TChaseGrouping::cgRGBW4:
        lightEvery(levels, first, range.End, kRGBWPhases, level);
        return;
    default:
        lightEvery(levels, position, position + chaseBlockSize(grouping) - 1, 1, level);
        return;
    }
}

int chaseStepForward(TChaseGrouping grouping, int position, TChannelRange range)
{
    const int n = chaseBlockSize(grouping);
    if (n == 0)
        return position >= phaseCount(grouping) ? 1 : position + 1;
    return position + 2 * n - 1 > range.End ? range.Start : position + n;
}

int chaseStepBack(TChaseGrouping grouping, int position, TChannelRange range)
{
    const int n = chaseBlockSize(grouping);
    if (n == 0) {
        const int phases = phaseCount(grouping);
        return position < 2 || position > phases ? phases : position - 1;
    }
    return position - n < range.Start ? range.End - n + 1 : position - n;
}

int chaseResetPosition(TChaseGrouping grouping, TChannelRange range)
{
    return chaseBlockSize(grouping) == 0 ? 1 : range.Start;
}

void TStepSchedule::Start(Clock::time_point now, Clock::duration period)
{
    fPeriod = period;
    fDue = now + period;
    fNotBefore = now;
}

void TStepSchedule::Stepped(Clock::time_point now)
{
    fDue += fPeriod;
    if (now - fDue > kMaxLag)
        fDue = now + fPeriod;
    fNotBefore = now + fPeriod / 2;
}

TStepSchedule::Clock::duration TStepSchedule::Remaining(Clock::time_point now) const
{
    return std::max(std::max(fDue, fNotBefore) - now, Clock::duration::zero());
}
