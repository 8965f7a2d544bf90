// The leak scan under the tests' sanitizer environment: it must pass over the
// thread-local blocks of libraries loaded at run time wherever malloc put
// them, and still find a block that nothing holds.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using SlotFunction = void** (*)();

// A thread that takes its own block of the library's thread-local variable,
// tells where the block lies, and stays alive (so that a scan meets its
// block) until the holder is destroyed.
class BlockHolder {
public:
    explicit BlockHolder(SlotFunction slot) : thread_([this, slot] { run(slot); }) {}
    ~BlockHolder() {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::uintptr_t blockAddress() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return block_ != 0; });
        return block_;
    }

private:
    void run(SlotFunction slot) {
        const auto block = reinterpret_cast<std::uintptr_t>(slot());
        std::unique_lock lock(mutex_);
        block_ = block;
        changed_.notify_all();
        changed_.wait(lock, [this] { return end_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uintptr_t block_ = 0;
    bool end_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

// The sanitizer runtime takes a thread-local block that lies 16 bytes into a
// page for one that carries an old C library's header, and the scan's tracer
// faults on the range it reads from before the block, unless that reading is
// turned off. Threads are started one after the other until one's block lies
// there: each block freed waits in the allocator's quarantine, so the next
// one lies further on.
TEST(LeakScan, PassesOverAThreadLocalBlockSixteenBytesIntoAPage) {
    void* library = dlopen(THREAD_LOCAL_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto slot = reinterpret_cast<SlotFunction>(dlsym(library, "threadLocalSlot"));
    ASSERT_NE(slot, nullptr) << dlerror();
    constexpr int attempts = 4096;
    constexpr std::uintptr_t page = 4096, offset = 16;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        BlockHolder holder(slot);
        if (holder.blockAddress() % page != offset) continue;
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        return;
    }
    FAIL() << "no thread-local block lay " << offset << " bytes into a page in " << attempts
           << " threads";
}

// The scan is on and the suppressions leave the project's own leaks to it.
// The block's address is kept only in a form the scan does not take for a
// pointer, made by a thread that has ended, so no register or stack holds it.
// The scan's report of the 77 bytes is expected in this test's output.
TEST(LeakScan, FindsABlockThatNothingHolds) {
    constexpr std::uintptr_t disguise = 0x5a5a5a5a5a5a5a5a;
    std::uintptr_t disguised = 0;
    std::thread([&disguised] {
        disguised = reinterpret_cast<std::uintptr_t>(std::malloc(77)) ^ disguise;
    }).join();
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
    std::free(reinterpret_cast<void*>(disguised ^ disguise));
}

}  // namespace
