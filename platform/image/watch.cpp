#include "watch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "dwarf_member.h"
#include "run_image.h"

namespace image {

namespace {

struct TypeName {
    const char* name;
    WatchType type;
    uint32_t bytes;
};

constexpr TypeName kTypes[] = {
    {"i8", WatchType::kI8, 1U},   {"u8", WatchType::kU8, 1U},   {"i16", WatchType::kI16, 2U},
    {"u16", WatchType::kU16, 2U}, {"i32", WatchType::kI32, 4U}, {"u32", WatchType::kU32, 4U},
    {"f32", WatchType::kF32, 4U},
};

uint32_t Bytes(WatchType type)
{
    for (const TypeName& known : kTypes) {
        if (known.type == type) {
            return known.bytes;
        }
    }
    return 4U;
}

// A decimal offset of at most 6 digits (no variable of the image is larger).
bool ParseOffset(const std::string& text, uint32_t& offset)
{
    if (text.empty() || text.size() > 6U) {
        return false;
    }
    offset = 0U;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        offset = offset * 10U + static_cast<uint32_t>(c - '0');
    }
    return true;
}

Watched ParseOne(const LoadedImage& image, const std::string& text)
{
    Watched watched;
    watched.column = text;
    std::string name = text;
    std::string type_name;
    // The type follows the last colon that is not part of a scope's "::".
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos && colon > 0U && name[colon - 1U] != ':') {
        type_name = name.substr(colon + 1U);
        name.resize(colon);
    }
    uint32_t offset = 0U;
    if (const std::size_t plus = name.find('+'); plus != std::string::npos) {
        if (!ParseOffset(name.substr(plus + 1U), offset)) {
            throw std::runtime_error("--watch " + text + ": the offset is no decimal number");
        }
        name.resize(plus);
    }
    // NAME.member.member: the variable's name ends at the first dot after its scopes.
    std::string members;
    const ElfSymbol* symbol = FindVariable(image, name);
    const std::size_t scope = name.rfind("::");
    const std::size_t dot = name.find('.', scope == std::string::npos ? 0U : scope + 2U);
    if (symbol == nullptr && dot != std::string::npos) {
        members = name.substr(dot + 1U);
        name.resize(dot);
        symbol = FindVariable(image, name);
    }
    if (symbol == nullptr) {
        throw std::runtime_error("--watch " + text + ": the image has no variable " + name);
    }
    uint32_t bytes = symbol->size;
    uint32_t base = 0U;  // the member's offset
    if (!members.empty()) {
        Member member;
        try {
            member = FindMember(image.debug, symbol->address, members);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("--watch " + text + ": " + error.what());
        }
        if (member.offset >= bytes || member.bytes > bytes - member.offset) {
            throw std::runtime_error("--watch " + text + ": the member lies beyond the " +
                                     std::to_string(bytes) + " bytes of " + name);
        }
        base = member.offset;
        bytes = member.bytes;
        if (type_name.empty()) {
            const bool sign = member.kind == MemberKind::kSigned;
            if (member.kind == MemberKind::kFloat && bytes == 4U) {
                watched.type = WatchType::kF32;
            } else if (member.kind != MemberKind::kFloat &&
                       (bytes == 1U || bytes == 2U || bytes == 4U)) {
                watched.type = bytes == 1U   ? (sign ? WatchType::kI8 : WatchType::kU8)
                               : bytes == 2U ? (sign ? WatchType::kI16 : WatchType::kU16)
                                             : (sign ? WatchType::kI32 : WatchType::kU32);
            } else {
                throw std::runtime_error("--watch " + text + ": a member of " +
                                         std::to_string(bytes) + " bytes: give it a :TYPE");
            }
        }
    }
    if (!type_name.empty()) {
        bool known = false;
        for (const TypeName& type : kTypes) {
            if (type_name == type.name) {
                watched.type = type.type;
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("--watch " + text + ": unknown type " + type_name +
                                     " (i8, u8, i16, u16, i32, u32, f32)");
        }
    } else if (members.empty() && offset == 0U && (bytes == 1U || bytes == 2U)) {
        watched.type = bytes == 1U ? WatchType::kI8 : WatchType::kI16;
    }
    bytes = std::max(bytes, 1U);
    if (offset >= bytes || Bytes(watched.type) > bytes - offset) {
        throw std::runtime_error("--watch " + text + ": beyond the " + std::to_string(bytes) +
                                 " bytes of " + name);
    }
    watched.address = symbol->address + base + offset;
    if (watched.address < kSramBase || watched.address - kSramBase > kSramBytes - 4U) {
        throw std::runtime_error("--watch " + text + ": " + name + " is not in the SRAM");
    }
    return watched;
}

}  // namespace

std::vector<Watched> ParseWatch(const LoadedImage& image, const std::string& list)
{
    std::vector<Watched> watched;
    std::size_t start = 0U;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        watched.push_back(ParseOne(image, list.substr(start, end - start)));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1U;
    }
    return watched;
}

void AppendWatched(const std::vector<Watched>& watched, std::string& out)
{
    for (const Watched& one : watched) {
        uint8_t bytes[4] = {0U, 0U, 0U, 0U};
        (void)ReadImageMemory(one.address, bytes, Bytes(one.type));
        char text[32];
        int8_t i8 = 0;
        int16_t i16 = 0;
        int32_t i32 = 0;
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        float f32 = 0.0F;
        switch (one.type) {
            case WatchType::kI8:
                std::memcpy(&i8, bytes, 1U);
                std::snprintf(text, sizeof(text), ",%d", i8);
                break;
            case WatchType::kU8:
                std::snprintf(text, sizeof(text), ",%u", static_cast<unsigned>(bytes[0]));
                break;
            case WatchType::kI16:
                std::memcpy(&i16, bytes, 2U);
                std::snprintf(text, sizeof(text), ",%d", i16);
                break;
            case WatchType::kU16:
                std::memcpy(&u16, bytes, 2U);
                std::snprintf(text, sizeof(text), ",%u", static_cast<unsigned>(u16));
                break;
            case WatchType::kI32:
                std::memcpy(&i32, bytes, 4U);
                std::snprintf(text, sizeof(text), ",%" PRId32, i32);
                break;
            case WatchType::kU32:
                std::memcpy(&u32, bytes, 4U);
                std::snprintf(text, sizeof(text), ",%" PRIu32, u32);
                break;
            case WatchType::kF32:
                std::memcpy(&f32, bytes, 4U);
                std::snprintf(text, sizeof(text), ",%.6g", static_cast<double>(f32));
                break;
        }
        out += text;
    }
}

}  // namespace image
