// Replaces the global operator new and delete of the program it is linked into.
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::size_t> gCount{0};
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void* take(std::size_t size) {
    // malloc(0) may return null, which the check below would take for exhausted memory, so an
    // empty request asks for one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    gCount.fetch_add(1, std::memory_order_relaxed);
    // Adds the same measure that give() subtracts, so a block leaves gLive unchanged once it is
    // freed.
    const std::size_t bytes = malloc_usable_size(p);
    const std::size_t live = gLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak: with live 300 and peak 200, another thread storing 350 ends
    // the loop, while one storing 250 makes it try again.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void give(void* p) noexcept {
    if (p != nullptr) {
        // The size has to be read before free(), after which p is no longer valid.
        gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}

} // namespace

void* operator new(std::size_t size) {
    return take(size);
}
void* operator new[](std::size_t size) {
    return take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
// The size passed in goes unused because give() asks the allocator, which keeps the subtraction
// equal to what take() added.
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}

namespace korvo::test {

Allocations allocationsSoFar() {
    return {gCount.load(std::memory_order_relaxed), gLive.load(std::memory_order_relaxed),
            gPeak.load(std::memory_order_relaxed)};
}

void restartPeak() {
    gPeak.store(gLive.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace korvo::test
