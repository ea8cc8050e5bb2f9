// The default behaviour of a register block: plain storage.
#include "model.h"

#include <algorithm>
#include <utility>

namespace sim {

// The aligned word comes from the virtual Read, so a model's own read effects happen for byte
// reads too. Offset 6 gives lane 2: the word at 4 shifted right by 16.
uint8_t Model::Read8(uint32_t offset)
{
    const uint32_t lane = offset % 4U;
    return static_cast<uint8_t>(Read(offset - lane) >> (8U * lane));
}

// Merges the byte into the word that Read returns and passes the result to the virtual Write, so a
// model's write rules also see the other three lanes.
void Model::Write8(uint32_t offset, uint8_t value)
{
    const uint32_t lane = offset % 4U;
    const uint32_t word = Read(offset - lane);
    const uint32_t shift = 8U * lane;
    Write(offset - lane, (word & ~(0xFFU << shift)) | (static_cast<uint32_t>(value) << shift));
}

bool Model::IsPollable(uint32_t) const
{
    return false;
}

bool Model::IsTimeSource(uint32_t) const
{
    return false;
}

bool Model::IsClocked() const
{
    return true;
}

// Sizes round up to whole words: 5 bytes take 2. The other two vectors use words_.size(), so
// words_ must be declared first.
StorageModel::StorageModel(std::size_t block_bytes)
    : words_((block_bytes + 3U) / 4U, 0U),
      reset_(words_.size(), 0U),
      writable_(words_.size(), 0xFFFFFFFFU)
{
}

void StorageModel::SetResetValue(uint32_t offset, uint32_t value)
{
    // Takes effect at the next Reset(); the current word is left alone.
    reset_[offset / 4U] = value;
}

void StorageModel::SetWritableBits(uint32_t offset, uint32_t mask)
{
    writable_[offset / 4U] = mask;
}

void StorageModel::SetClockGate(std::function<bool()> clocked)
{
    clocked_ = std::move(clocked);
}

void StorageModel::Reset()
{
    std::copy(reset_.begin(), reset_.end(), words_.begin());  // in place: see StoredWords
}

uint32_t StorageModel::Read(uint32_t offset)
{
    return Word(offset);
}

void StorageModel::Write(uint32_t offset, uint32_t value)
{
    const uint32_t mask = writable_[offset / 4U];
    Word(offset) = (Word(offset) & ~mask) | (value & mask);
}

bool StorageModel::IsClocked() const
{
    // A block without a gate function counts as clocked.
    return !clocked_ || clocked_();
}

}  // namespace sim
