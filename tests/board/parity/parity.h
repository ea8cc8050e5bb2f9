// The Cortex-M4 parity harness: the firmware's board-free arithmetic run over a large
// generated set of inputs, built once for the host and once for the Cortex-M4F (run
// under QEMU). Each group of cases prints one line with its count and a digest of
// every result; the test compares the two outputs byte for byte, so any difference
// between the boards (width of long, shifts, divisions, formatting) shows up as the
// group whose digest differs.
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a over the results, each value fed as its fixed-width little-endian bytes so
// the digest does not depend on the board's layout of records.
class Digest {
public:
    void Add(uint64_t value, unsigned bytes)
    {
        for (unsigned i = 0U; i < bytes; ++i) {
            hash_ ^= static_cast<uint8_t>(value >> (8U * i));
            hash_ *= 0x100000001B3ULL;
        }
    }
    void U8(uint8_t value) { Add(value, 1U); }
    void U16(uint16_t value) { Add(value, 2U); }
    void U32(uint32_t value) { Add(value, 4U); }
    void I8(int8_t value) { Add(static_cast<uint8_t>(value), 1U); }
    void I16(int16_t value) { Add(static_cast<uint16_t>(value), 2U); }
    void I32(int32_t value) { Add(static_cast<uint32_t>(value), 4U); }
    void I64(int64_t value) { Add(static_cast<uint64_t>(value), 8U); }
    void Bytes(const char* data, size_t size)
    {
        for (size_t i = 0U; i < size; ++i) {
            U8(static_cast<uint8_t>(data[i]));
        }
    }
    uint64_t Value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// splitmix64: the same sequence on both boards from the same seed.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // Uniform in lo..hi (inclusive); the slight modulo bias does not matter here.
    int64_t Range(int64_t lo, int64_t hi)
    {
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1U;
        return lo + static_cast<int64_t>(Next() % span);
    }
    int32_t I32(int32_t lo, int32_t hi) { return static_cast<int32_t>(Range(lo, hi)); }
    int32_t AnyI32() { return static_cast<int32_t>(static_cast<uint32_t>(Next())); }
    uint16_t U16() { return static_cast<uint16_t>(Next()); }

private:
    uint64_t state_;
};

// One finished group: its name, the number of cases and the digest of their results.
void Parity_Report(const char* group, uint32_t cases, const Digest& digest);
// A line of text for the output as it stands (used for the full text of a few
// reports, so a difference can be read line by line).
void Parity_PrintText(const char* text, size_t size);

// Standard output of the code under test goes into a buffer between these two calls
// (a memory stream on the host, the harness's _write on the Cortex-M4).
void Capture_Begin();
// Ends the capture: the captured bytes, valid until the next Capture_Begin.
const char* Capture_End(size_t* size);

// Digests of the records, field by field (shared by the record and the run groups).
struct SweepWindowStats_t;
struct SweepStageStats_t;
struct SweepRunStats_t;
void DigestText(Digest& d, const char* text);
void DigestWindow(Digest& d, const SweepWindowStats_t& w);
void DigestStage(Digest& d, const SweepStageStats_t& s);
void DigestRun(Digest& d, const SweepRunStats_t& r);

// The groups, one per area of the firmware.
void Parity_Angles();
void Parity_Transforms();
void Parity_CurrentPi();
void Parity_SpeedLaws();
void Parity_PositionLaws();
void Parity_Protection();
void Parity_Records();
void Parity_Report();
void Parity_ControlLoop();
