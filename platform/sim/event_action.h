// What an event does: a callable kept in place, so scheduling one allocates nothing for
// the small captures the models use (a model, a generation, a rank...). Larger callables
// still work; they are kept on the heap. Most captures are plain values: those move as
// bytes and need no destruction, so an event's trip through the queue calls out only to
// run it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {

class EventAction {
public:
    static constexpr std::size_t kInlineBytes = 48;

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
                      std::is_nothrow_move_constructible_v<Callable>) {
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
    void operator()() { ops_->invoke(storage_); }
    // Runs the callable once and drops it: the action then holds none.
    void RunOnce()
    {
        const Ops* const ops = ops_;
        ops->invoke(storage_);
        if (ops->destroy != nullptr) {
            ops->destroy(storage_);
        }
        ops_ = nullptr;
    }

private:
    struct Ops {
        void (*invoke)(void* storage);
        void (*move)(void* to, void* from);  // leaves `from` destroyed; null: move the bytes
        void (*destroy)(void* storage);      // null: nothing to destroy
    };

    template <class Callable>
    struct InlineOps {
        static constexpr bool kPlain =
            std::is_trivially_copyable_v<Callable> && std::is_trivially_destructible_v<Callable>;
        static void Invoke(void* s) { (*static_cast<Callable*>(s))(); }
        static void Move(void* to, void* from)
        {
            Callable* source = static_cast<Callable*>(from);
            new (to) Callable(std::move(*source));
            source->~Callable();
        }
        static void Destroy(void* s) { static_cast<Callable*>(s)->~Callable(); }
        static constexpr Ops kOps{&Invoke, kPlain ? nullptr : &Move, kPlain ? nullptr : &Destroy};
    };

    template <class Callable>
    struct HeapOps {
        static Callable*& Pointer(void* s) { return *static_cast<Callable**>(s); }
        static void Invoke(void* s) { (*Pointer(s))(); }
        static void Destroy(void* s) { delete Pointer(s); }
        static constexpr Ops kOps{&Invoke, nullptr, &Destroy};  // the pointer moves as bytes
    };

    // Moves `other`'s callable here; ops_ is already `other`'s.
    void TakeFrom(EventAction& other) noexcept
    {
        if (ops_ == nullptr) {
            return;
        }
        if (ops_->move == nullptr) {
            std::memcpy(storage_, other.storage_, kInlineBytes);
        } else {
            ops_->move(storage_, other.storage_);
        }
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
