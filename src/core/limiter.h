#pragma once
// "At most N at once": a counting gate. Each holder of a permit counts against the
// limit until the permit is dropped.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vmq {

class Limiter {
  public:
    class Permit {
      public:
        Permit(Permit&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Permit& operator=(Permit&&) = delete;
        Permit(const Permit&) = delete;
        ~Permit();

      private:
        friend class Limiter;
        explicit Permit(Limiter* owner) : owner_(owner) {}
        Limiter* owner_;
    };

    explicit Limiter(std::size_t at_most);
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // Waits until fewer than the limit are held, then holds one.
    Permit acquire();
    std::size_t held() const;

  private:
    void release();

    const std::size_t at_most_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t held_ = 0;
};

} // namespace vmq
