#include "compressor/shared_work.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Helper threads, started when first needed and kept until the process ends. A job is handed
// out a chunk at a time under the lock; the caller waits for the chunks taken, never for a
// helper to start, so a helper the system runs late costs nothing: it finds no chunk left.
class Helpers {
  public:
    ~Helpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void Run(unsigned helpers, uint32_t count, uint32_t chunk,
             const std::function<void(uint32_t, uint32_t)>& fn) {
        std::lock_guard<std::mutex> one_job(run_mutex_);
        std::unique_lock<std::mutex> lock(mutex_);
        while (threads_.size() < helpers) {
            const unsigned index = unsigned(threads_.size());
            threads_.emplace_back([this, index] { Serve(index); });
        }
        job_ = &fn;
        count_ = count;
        chunk_ = chunk;
        chunks_ = (count + chunk - 1) / chunk;
        next_ = done_ = 0;
        allowed_ = helpers;
        ++generation_;
        lock.unlock();
        work_.notify_all();

        lock.lock();
        TakeChunks(lock);
        finished_.wait(lock, [this] { return done_ == chunks_; });
        job_ = nullptr;
    }

  private:
    // Works through chunks while there are any; called and returns with the lock held.
    void TakeChunks(std::unique_lock<std::mutex>& lock) {
        while (job_ && next_ < chunks_) {
            const uint32_t c = next_++;
            const std::function<void(uint32_t, uint32_t)>& fn = *job_;
            const uint32_t begin = c * chunk_, end = std::min(count_, begin + chunk_);
            lock.unlock();
            fn(begin, end);
            lock.lock();
            if (++done_ == chunks_) finished_.notify_all();
        }
    }

    void Serve(unsigned index) {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = 0;
        for (;;) {
            work_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            if (index < allowed_) TakeChunks(lock);
        }
    }

    std::mutex run_mutex_; // one job at a time
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(uint32_t, uint32_t)>* job_ = nullptr;
    uint32_t count_ = 0, chunk_ = 1, chunks_ = 0, next_ = 0, done_ = 0;
    unsigned allowed_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

} // namespace

void RunShared(uint32_t count, uint32_t chunk, const std::function<void(uint32_t begin, uint32_t end)>& fn) {
    chunk = std::max<uint32_t>(chunk, 1);
    const uint32_t chunks = (count + chunk - 1) / chunk;
    const unsigned helpers = chunks > 1 ? std::min<unsigned>(UsableProcessors(), chunks) - 1 : 0;
    if (helpers == 0) {
        for (uint32_t c = 0; c < chunks; ++c)
            fn(c * chunk, std::min(count, (c + 1) * chunk));
        return;
    }
    // One set of helpers for the process.
    static Helpers shared;
    shared.Run(helpers, count, chunk, fn);
}
