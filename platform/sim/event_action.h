// What an event does: a callable kept in place, so scheduling one allocates nothing for
// the small captures the models use (a model, a generation, a rank...), which are plain
// values. Other callables (larger ones, or one that owns something, as a std::function
// does) still work; they are kept on the heap. Either way an action moves as bytes, so an
// event's trip through the queue calls out only to run it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {

class EventAction {
public:
    // The models' captures take at most three words (a model, a generation, a few bits);
    // an event then fills one 64-byte line of the queue.
    static constexpr std::size_t kInlineBytes = 24;

    EventAction() = default;

    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, EventAction>>>
    EventAction(F&& f)  // NOLINT(google-explicit-constructor): a lambda is an action
    {
        Emplace(std::forward<F>(f));
    }

    // Holds `f` from now on, built where it is kept.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, EventAction>>>
    void Emplace(F&& f)
    {
        Reset();
        EmplaceInEmpty(std::forward<F>(f));
    }
    // The same for an action that holds none (new or moved from), as the queue hands one
    // over: nothing to destroy first.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, EventAction>>>
    void EmplaceInEmpty(F&& f)
    {
        using Callable = std::decay_t<F>;
        if constexpr (sizeof(Callable) <= kInlineBytes &&
                      alignof(Callable) <= alignof(std::max_align_t) &&
                      std::is_trivially_copyable_v<Callable> &&
                      std::is_trivially_destructible_v<Callable>) {
            new (storage_) Callable(std::forward<F>(f));
            ops_ = &InlineOps<Callable>::kOps;
        } else {
            new (storage_) Callable*(new Callable(std::forward<F>(f)));
            ops_ = &HeapOps<Callable>::kOps;
        }
    }

    EventAction(EventAction&& other) noexcept : ops_(other.ops_) { TakeFrom(other); }

    EventAction& operator=(EventAction&& other) noexcept
    {
        if (this != &other) {
            Reset();
            ops_ = other.ops_;
            TakeFrom(other);
        }
        return *this;
    }

    EventAction(const EventAction&) = delete;
    EventAction& operator=(const EventAction&) = delete;
    ~EventAction() { Reset(); }

    // Moves `other`'s callable into this action, which is empty (new or moved from), as
    // the move does but without looking for a callable of its own to destroy first.
    void TakeOver(EventAction& other) noexcept
    {
        ops_ = other.ops_;
        TakeFrom(other);
    }

    explicit operator bool() const { return ops_ != nullptr; }

private:
    struct Ops;

public:
    // A callable taken out of its action to be run once, elsewhere: plain bytes, so
    // nothing is left to destroy once it has run.
    class Taken {
    public:
        // Runs the callable and drops it, in one call.
        void RunOnce() { ops_->run_once(storage_); }

    private:
        friend class EventAction;
        alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
        const Ops* ops_;
    };
    // Moves the callable out (the action must hold one): the action then holds none.
    Taken Take() noexcept
    {
        Taken taken;
        std::memcpy(taken.storage_, storage_, kInlineBytes);
        taken.ops_ = std::exchange(ops_, nullptr);
        return taken;
    }

private:
    struct Ops {
        void (*run_once)(void* storage);  // runs the callable, then destroys it
        void (*destroy)(void* storage);   // null: nothing to destroy
    };

    // A plain callable kept in place: its bytes move it, and nothing destroys it.
    template <class Callable>
    struct InlineOps {
        static void RunOnce(void* s) { (*static_cast<Callable*>(s))(); }
        static constexpr Ops kOps{&RunOnce, nullptr};
    };

    template <class Callable>
    struct HeapOps {
        static Callable*& Pointer(void* s) { return *static_cast<Callable**>(s); }
        static void RunOnce(void* s)
        {
            const std::unique_ptr<Callable> callable(Pointer(s));
            (*callable)();
        }
        static void Destroy(void* s) { delete Pointer(s); }
        static constexpr Ops kOps{&RunOnce, &Destroy};  // the pointer moves as bytes
    };

    // Moves `other`'s callable here (as bytes, whether held in place or on the heap); ops_
    // is already `other`'s.
    void TakeFrom(EventAction& other) noexcept
    {
        std::memcpy(storage_, other.storage_, kInlineBytes);
        other.ops_ = nullptr;
    }

    void Reset()
    {
        if (ops_ != nullptr) {
            if (ops_->destroy != nullptr) {
                ops_->destroy(storage_);
            }
            ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
    const Ops* ops_ = nullptr;
};

}  // namespace sim
