#include "tabular/mapping_guard.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zarvo::tabular {

namespace {

// One per file being read at once; a reader finds none free only with this many files open.
constexpr std::size_t slot_count = 64;

struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> spoiled{false};
    std::atomic<bool> taken{false};
};

std::array<Slot, slot_count> slots;
std::uintptr_t page_size = 4096;
struct sigaction previous {};

// Only async-signal-safe work: atomics, mmap and sigaction (system calls on Linux).
void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (auto& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
        // A private page of zeros in place of the one the file no longer has: the read that
        // faulted is run again and goes on.
        void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.spoiled.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a guarded read: as if this handler were not there.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default: the faulting read runs again and ends the process as it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void install_once() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous);
    });
}

}  // namespace

MappingGuard::MappingGuard(const void* start, std::size_t size) {
    install_once();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        bool free = false;
        if (!slots[i].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
        slots[i].spoiled.store(false, std::memory_order_relaxed);
        const auto begin = reinterpret_cast<std::uintptr_t>(start);
        slots[i].end.store(begin + size, std::memory_order_release);
        slots[i].begin.store(begin, std::memory_order_release);
        slot_ = static_cast<int>(i);
        return;
    }
}

MappingGuard::~MappingGuard() {
    if (slot_ < 0) return;
    Slot& slot = slots[static_cast<std::size_t>(slot_)];
    slot.begin.store(0, std::memory_order_release);
    slot.end.store(0, std::memory_order_release);
    slot.taken.store(false, std::memory_order_release);
}

bool MappingGuard::spoiled() const {
    return slot_ >= 0 && slots[static_cast<std::size_t>(slot_)].spoiled.load(std::memory_order_acquire);
}

}  // namespace zarvo::tabular
