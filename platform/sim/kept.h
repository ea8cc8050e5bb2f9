// A value the simulated board derives from its models' state and keeps between uses,
// because it is used far more often than its inputs change. Each one follows one rule:
// it is dropped where its inputs change, or it is keyed by them (KeptFor).
//
// Built with ORYX_SIM_AUDIT, every use of a known value also builds it afresh from the
// present state and stops the program, naming the value, if the two differ: a drop that
// is missing shows at its first use instead of simulating the chip wrongly.
#pragma once

#include <cstdint>
#include <utility>

namespace sim {

#if defined(ORYX_SIM_AUDIT)
inline constexpr bool kSimAudit = true;
#else
inline constexpr bool kSimAudit = false;
#endif

// A model's change of every register at once (its reset), for its one place that says
// which change drops which kept value.
inline constexpr uint32_t kEveryRegister = UINT32_MAX;

// Tells which kept value differs from a fresh build of it, and aborts.
[[noreturn, gnu::cold]] void KeptValueStale(const char* name);

// Under the audit: stops if the kept `value` is not what `fresh` builds now.
template <typename Value, typename Build>
void AuditKept(const char* name, const Value& value, Build&& fresh)
{
    if constexpr (kSimAudit) {
        if (!(std::forward<Build>(fresh)() == value)) {
            KeptValueStale(name);
        }
    }
}

template <typename Value>
class Kept {
public:
    explicit constexpr Kept(const char* name) : name_(name) {}

    bool Known() const { return known_; }
    void Drop() { known_ = false; }
    // The value, built by `build` (a function of the present state, without side effects)
    // when it is not known.
    template <typename Build>
    const Value& Get(Build&& build)
    {
        if (!known_) {
            return Keep(build());
        }
        AuditKept(name_, value_, build);
        return value_;
    }
    // For a value built again where its inputs change (Keep), not dropped: the value.
    template <typename Build>
    const Value& Checked(Build&& build) const
    {
        AuditKept(name_, value_, build);
        return value_;
    }
    // Keeps `value`, which the caller has just built (or knows to hold).
    const Value& Keep(const Value& value)
    {
        value_ = value;
        known_ = true;
        ++builds_;
        return value_;
    }
    // The value as kept, known or not (for a caller that has asked Known).
    const Value& Held() const { return value_; }
    Value& Held() { return value_; }
    // How many times a value was kept: one that has not moved still holds the same build.
    uint64_t Builds() const { return builds_; }
    const char* Name() const { return name_; }

private:
    const char* name_;
    Value value_{};
    bool known_ = false;
    uint64_t builds_ = 0U;
};

// A kept value that holds for the key it was built for: a use with another key builds it
// again.
template <typename Key, typename Value>
class KeptFor {
public:
    explicit constexpr KeptFor(const char* name) : kept_(name) {}

    void Drop() { kept_.Drop(); }
    // Whether the value is known for `key`.
    bool Holds(const Key& key) const { return kept_.Known() && key_ == key; }
    template <typename Build>
    const Value& Get(const Key& key, Build&& build)
    {
        if (!Holds(key)) {
            key_ = key;
            return kept_.Keep(build());
        }
        return Use(build);
    }
    // The value a caller has found it Holds.
    template <typename Build>
    const Value& Use(Build&& build)
    {
        AuditKept(kept_.Name(), kept_.Held(), build);
        return kept_.Held();
    }
    // Keeps `value`, which the caller knows to hold for `key`.
    const Value& Keep(const Key& key, const Value& value)
    {
        key_ = key;
        return kept_.Keep(value);
    }
    // The value as last built, known or not.
    const Value& Held() const { return kept_.Held(); }
    uint64_t Builds() const { return kept_.Builds(); }

private:
    Kept<Value> kept_;
    Key key_{};
};

}  // namespace sim
