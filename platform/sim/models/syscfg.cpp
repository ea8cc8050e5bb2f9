/*
 * Passes writes to plain storage except at CFGR2, whose stored word is edited in place so that a
 * written 0 cannot clear a lock bit.
 */
#include "models/syscfg.h"

#include <cstddef>

#include "platform/registers.h"

namespace sim {

namespace {

constexpr uint32_t kCfgr2 = offsetof(SYSCFG_TypeDef, CFGR2);
constexpr uint32_t kLockBits =
    SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL | SYSCFG_CFGR2_PVDL | SYSCFG_CFGR2_ECCL;

}  // namespace

SyscfgModel::SyscfgModel() : StorageModel(sizeof(SYSCFG_TypeDef)) {}

void SyscfgModel::Write(uint32_t offset, uint32_t value)
{
    if (offset != kCfgr2) {
        StorageModel::Write(offset, value);
        return;
    }
    uint32_t& cfgr2 = Word(kCfgr2);
    // Value bits outside kLockBits and SPF are dropped here.
    cfgr2 |= value & kLockBits;
    if ((value & SYSCFG_CFGR2_SPF) != 0U) {
        cfgr2 &= ~SYSCFG_CFGR2_SPF;
    }
}

}  // namespace sim
