#pragma once

#include <cstddef>

namespace korvo::test {

// What the program has taken from operator new so far. A program that links
// allocation_counter.cpp counts every allocation made through operator new and keeps the live
// bytes as the allocator hands them out (its usable size, which is what they cost).
struct Allocations {
    std::size_t count = 0;
    std::size_t liveBytes = 0;
    std::size_t peakLiveBytes = 0; // the most live at once since the start or restartPeak()
};

Allocations allocationsSoFar();
// The peak starts again from what is live now.
void restartPeak();

} // namespace korvo::test
