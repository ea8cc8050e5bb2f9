#include "dwarf_member.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace image {

namespace {

// The tags, attributes, forms and encodings of DWARF 2 to 5 that the search reads.
constexpr uint32_t kTagClass = 0x02U;
constexpr uint32_t kTagEnumeration = 0x04U;
constexpr uint32_t kTagMember = 0x0DU;
constexpr uint32_t kTagPointer = 0x0FU;
constexpr uint32_t kTagStructure = 0x13U;
constexpr uint32_t kTagTypedef = 0x16U;
constexpr uint32_t kTagUnion = 0x17U;
constexpr uint32_t kTagBaseType = 0x24U;
constexpr uint32_t kTagConst = 0x26U;
constexpr uint32_t kTagVariable = 0x34U;
constexpr uint32_t kTagVolatile = 0x35U;
constexpr uint32_t kAtLocation = 0x02U;
constexpr uint32_t kAtName = 0x03U;
constexpr uint32_t kAtByteSize = 0x0BU;
constexpr uint32_t kAtBitSize = 0x0DU;
constexpr uint32_t kAtDataMemberLocation = 0x38U;
constexpr uint32_t kAtEncoding = 0x3EU;
constexpr uint32_t kAtDeclarationOf = 0x47U;  // a definition's link to its declaration
constexpr uint32_t kAtType = 0x49U;
constexpr uint32_t kAtAbstractOrigin = 0x31U;
constexpr uint32_t kAtDataBitOffset = 0x6BU;
constexpr uint8_t kOpAddr = 0x03U;
constexpr uint8_t kOpPlusUconst = 0x23U;
constexpr uint64_t kAteFloat = 0x04U;
constexpr uint64_t kAteSigned = 0x05U;
constexpr uint64_t kAteSignedChar = 0x06U;
// Links followed from one entry to the next (typedef to const to struct ...).
constexpr int kMaxLinks = 32;

[[noreturn]] void Malformed()
{
    throw std::runtime_error("the image's DWARF data is malformed");
}

// A bounded reader of one section.
class Cursor {
public:
    Cursor(const std::vector<uint8_t>& data, uint64_t at) : data_(data), at_(at) {}
    uint64_t at() const { return at_; }
    bool done() const { return at_ >= data_.size(); }
    uint64_t Fixed(unsigned bytes)
    {
        Need(bytes);
        uint64_t value = 0U;
        for (unsigned k = 0; k < bytes; ++k) {
            value |= uint64_t{data_[at_ + k]} << (8U * k);
        }
        at_ += bytes;
        return value;
    }
    uint64_t Uleb()
    {
        uint64_t value = 0U;
        for (unsigned shift = 0U;; shift += 7U) {
            Need(1U);
            const uint8_t byte = data_[at_++];
            if (shift < 64U) {
                value |= uint64_t{byte & 0x7FU} << shift;
            }
            if ((byte & 0x80U) == 0U) {
                return value;
            }
            if (shift > 70U) {
                Malformed();
            }
        }
    }
    int64_t Sleb()
    {
        int64_t value = 0;
        unsigned shift = 0U;
        uint8_t byte = 0U;
        do {
            Need(1U);
            byte = data_[at_++];
            if (shift < 64U) {
                value |= static_cast<int64_t>(uint64_t{byte & 0x7FU} << shift);
            }
            shift += 7U;
            if (shift > 77U) {
                Malformed();
            }
        } while ((byte & 0x80U) != 0U);
        if (shift < 64U && (byte & 0x40U) != 0U) {
            value |= -(int64_t{1} << shift);
        }
        return value;
    }
    void Skip(uint64_t bytes)
    {
        Need(bytes);
        at_ += bytes;
    }
    std::string Text()
    {
        if (done()) {
            Malformed();
        }
        const void* end = std::memchr(data_.data() + at_, 0, data_.size() - at_);
        if (end == nullptr) {
            Malformed();
        }
        const auto* begin = reinterpret_cast<const char*>(data_.data() + at_);
        std::string text(begin, static_cast<const char*>(end));
        at_ += text.size() + 1U;
        return text;
    }
    const uint8_t* Bytes(uint64_t bytes)
    {
        Need(bytes);
        const uint8_t* begin = data_.data() + at_;
        at_ += bytes;
        return begin;
    }

private:
    void Need(uint64_t bytes) const
    {
        if (at_ > data_.size() || bytes > data_.size() - at_) {
            Malformed();
        }
    }
    const std::vector<uint8_t>& data_;
    uint64_t at_;
};

std::string StringAt(const std::vector<uint8_t>& section, uint64_t offset)
{
    Cursor cursor(section, offset);
    return cursor.Text();
}

// One attribute of an abbreviation: its name, its form, and an implicit constant.
struct AttributeForm {
    uint32_t attribute;
    uint32_t form;
    int64_t implicit;
};

struct Abbrev {
    uint64_t code = 0;
    uint32_t tag = 0;
    bool children = false;
    std::vector<AttributeForm> attributes;
};

struct Unit {
    uint64_t start = 0;  // the unit header's offset: references are relative to it
    uint64_t end = 0;
    uint64_t first_entry = 0;
    unsigned version = 0;
    unsigned address_size = 4U;
    std::vector<Abbrev> abbrevs;
};

// One entry's attributes that the search reads.
struct Entry {
    uint32_t tag = 0;
    bool children = false;
    std::string name;
    std::optional<uint64_t> type;  // absolute offsets in .debug_info
    std::optional<uint64_t> origin;
    std::optional<uint64_t> byte_size;
    std::optional<uint64_t> encoding;
    std::optional<uint64_t> member_offset;
    bool bit_field = false;
    std::optional<uint32_t> address;  // a location that is one DW_OP_addr
};

class Reader {
public:
    explicit Reader(const DebugSections& debug) : debug_(debug) {}

    // The entry of the variable at `address`, as the offset of its entry.
    std::optional<uint64_t> FindVariable(uint32_t address)
    {
        for (uint64_t at = 0U; at < debug_.info.size();) {
            const Unit unit = ReadUnit(at);
            Cursor cursor(debug_.info, unit.first_entry);
            while (cursor.at() < unit.end) {
                const uint64_t offset = cursor.at();
                const std::optional<Entry> entry = ReadEntry(unit, cursor);
                if (entry && entry->tag == kTagVariable && entry->address == address) {
                    return offset;
                }
            }
            at = unit.end;
        }
        return std::nullopt;
    }

    Entry EntryAt(uint64_t offset, std::vector<Entry>* children = nullptr)
    {
        const Unit unit = UnitOf(offset);
        Cursor cursor(debug_.info, offset);
        const std::optional<Entry> entry = ReadEntry(unit, cursor);
        if (!entry) {
            Malformed();
        }
        if (children != nullptr && entry->children) {
            int depth = 1;
            while (depth > 0 && cursor.at() < unit.end) {
                const std::optional<Entry> child = ReadEntry(unit, cursor);
                if (!child) {
                    --depth;
                    continue;
                }
                if (depth == 1) {
                    children->push_back(*child);
                }
                if (child->children) {
                    ++depth;
                }
            }
        }
        return *entry;
    }

private:
    Unit ReadUnit(uint64_t at)
    {
        Cursor cursor(debug_.info, at);
        Unit unit;
        unit.start = at;
        const uint64_t length = cursor.Fixed(4U);
        if (length >= 0xFFFFFFF0U) {
            throw std::runtime_error("the image's DWARF data is in the 64-bit format");
        }
        unit.end = at + 4U + length;
        if (unit.end > debug_.info.size()) {
            Malformed();
        }
        unit.version = static_cast<unsigned>(cursor.Fixed(2U));
        uint64_t abbrev_offset = 0U;
        if (unit.version >= 5U) {
            (void)cursor.Fixed(1U);  // the unit's type
            unit.address_size = static_cast<unsigned>(cursor.Fixed(1U));
            abbrev_offset = cursor.Fixed(4U);
        } else if (unit.version >= 2U) {
            abbrev_offset = cursor.Fixed(4U);
            unit.address_size = static_cast<unsigned>(cursor.Fixed(1U));
        } else {
            Malformed();
        }
        unit.first_entry = cursor.at();
        ReadAbbrevs(abbrev_offset, unit.abbrevs);
        return unit;
    }

    Unit UnitOf(uint64_t offset)
    {
        for (uint64_t at = 0U; at < debug_.info.size();) {
            Cursor cursor(debug_.info, at);
            const uint64_t end = at + 4U + cursor.Fixed(4U);
            if (offset < end) {
                return ReadUnit(at);
            }
            at = end;
        }
        Malformed();
    }

    void ReadAbbrevs(uint64_t offset, std::vector<Abbrev>& abbrevs) const
    {
        Cursor cursor(debug_.abbrev, offset);
        for (;;) {
            Abbrev abbrev;
            abbrev.code = cursor.Uleb();
            if (abbrev.code == 0U) {
                return;
            }
            abbrev.tag = static_cast<uint32_t>(cursor.Uleb());
            abbrev.children = cursor.Fixed(1U) != 0U;
            for (;;) {
                AttributeForm field{static_cast<uint32_t>(cursor.Uleb()),
                                    static_cast<uint32_t>(cursor.Uleb()), 0};
                if (field.attribute == 0U && field.form == 0U) {
                    break;
                }
                if (field.form == 0x21U) {  // DW_FORM_implicit_const
                    field.implicit = cursor.Sleb();
                }
                abbrev.attributes.push_back(field);
            }
            abbrevs.push_back(std::move(abbrev));
        }
    }

    // The next entry, or nothing for the null entry that ends a list of children.
    std::optional<Entry> ReadEntry(const Unit& unit, Cursor& cursor)
    {
        const uint64_t code = cursor.Uleb();
        if (code == 0U) {
            return std::nullopt;
        }
        const Abbrev* abbrev = nullptr;
        for (const Abbrev& one : unit.abbrevs) {
            if (one.code == code) {
                abbrev = &one;
                break;
            }
        }
        if (abbrev == nullptr) {
            Malformed();
        }
        Entry entry;
        entry.tag = abbrev->tag;
        entry.children = abbrev->children;
        for (const AttributeForm& field : abbrev->attributes) {
            ReadAttribute(unit, cursor, field, field.form, entry);
        }
        return entry;
    }

    void ReadAttribute(const Unit& unit, Cursor& cursor, const AttributeForm& field, uint32_t form,
                       Entry& entry)
    {
        std::optional<uint64_t> value;  // a constant or a reference
        bool reference = false;
        const uint8_t* block = nullptr;
        uint64_t block_bytes = 0U;
        switch (form) {
            case 0x01U:
                value = cursor.Fixed(unit.address_size);
                break;  // addr
            case 0x03U:
                block_bytes = cursor.Fixed(2U);
                block = cursor.Bytes(block_bytes);
                break;
            case 0x04U:
                block_bytes = cursor.Fixed(4U);
                block = cursor.Bytes(block_bytes);
                break;
            case 0x05U:
                value = cursor.Fixed(2U);
                break;
            case 0x06U:
                value = cursor.Fixed(4U);
                break;
            case 0x07U:
                value = cursor.Fixed(8U);
                break;
            case 0x08U:
                if (field.attribute == kAtName) {
                    entry.name = cursor.Text();
                } else {
                    (void)cursor.Text();
                }
                break;
            case 0x09U:
            case 0x18U:
                block_bytes = cursor.Uleb();
                block = cursor.Bytes(block_bytes);
                break;  // block, exprloc
            case 0x0AU:
                block_bytes = cursor.Fixed(1U);
                block = cursor.Bytes(block_bytes);
                break;
            case 0x0BU:  // data1
            case 0x0CU:  // flag
                value = cursor.Fixed(1U);
                break;
            case 0x0DU:
                value = static_cast<uint64_t>(cursor.Sleb());
                break;
            case 0x0EU: {  // strp
                const uint64_t offset = cursor.Fixed(4U);
                if (field.attribute == kAtName) {
                    entry.name = StringAt(debug_.str, offset);
                }
                break;
            }
            case 0x1FU: {  // line_strp
                const uint64_t offset = cursor.Fixed(4U);
                if (field.attribute == kAtName) {
                    entry.name = StringAt(debug_.line_str, offset);
                }
                break;
            }
            case 0x0FU:
                value = cursor.Uleb();
                break;
            case 0x10U:
                value = cursor.Fixed(unit.version <= 2U ? unit.address_size : 4U) - unit.start;
                reference = true;
                break;  // ref_addr, absolute
            case 0x11U:
                value = cursor.Fixed(1U);
                reference = true;
                break;
            case 0x12U:
                value = cursor.Fixed(2U);
                reference = true;
                break;
            case 0x13U:
                value = cursor.Fixed(4U);
                reference = true;
                break;
            case 0x14U:
                value = cursor.Fixed(8U);
                reference = true;
                break;
            case 0x15U:
                value = cursor.Uleb();
                reference = true;
                break;
            case 0x16U: {  // indirect
                const auto actual = static_cast<uint32_t>(cursor.Uleb());
                if (actual == 0x16U) {
                    Malformed();
                }
                ReadAttribute(unit, cursor, field, actual, entry);
                return;
            }
            case 0x17U:
            case 0x1CU:
            case 0x1DU:
                (void)cursor.Fixed(4U);
                break;  // sec_offset, sup
            case 0x19U:
                value = 1U;
                break;  // flag_present
            case 0x1AU:
            case 0x1BU:
            case 0x22U:
            case 0x23U:
                (void)cursor.Uleb();
                break;  // strx, addrx, loclistx, rnglistx
            case 0x1EU:
                cursor.Skip(16U);
                break;
            case 0x20U:
            case 0x24U:
                (void)cursor.Fixed(8U);
                break;  // ref_sig8, ref_sup8
            case 0x21U:
                value = static_cast<uint64_t>(field.implicit);
                break;
            case 0x25U:
            case 0x29U:
                (void)cursor.Fixed(1U);
                break;
            case 0x26U:
            case 0x2AU:
                (void)cursor.Fixed(2U);
                break;
            case 0x27U:
            case 0x2BU:
                (void)cursor.Fixed(3U);
                break;
            case 0x28U:
            case 0x2CU:
                (void)cursor.Fixed(4U);
                break;
            default:
                throw std::runtime_error(
                    "the image's DWARF data has a form this reader does not know");
        }
        if (reference && value) {
            value = *value + unit.start;
        }
        switch (field.attribute) {
            case kAtType:
                if (reference) {
                    entry.type = value;
                }
                break;
            case kAtDeclarationOf:
            case kAtAbstractOrigin:
                if (reference) {
                    entry.origin = value;
                }
                break;
            case kAtByteSize:
                entry.byte_size = value;
                break;
            case kAtEncoding:
                entry.encoding = value;
                break;
            case kAtBitSize:
            case kAtDataBitOffset:
                entry.bit_field = true;
                break;
            case kAtDataMemberLocation:
                if (value) {
                    entry.member_offset = value;
                } else if (block != nullptr && block_bytes >= 2U && block[0] == kOpPlusUconst) {
                    std::vector<uint8_t> rest(block + 1, block + block_bytes);
                    Cursor operand(rest, 0U);
                    entry.member_offset = operand.Uleb();
                }
                break;
            case kAtLocation:
                if (block != nullptr && block_bytes == 5U && block[0] == kOpAddr) {
                    uint32_t address = 0U;
                    std::memcpy(&address, block + 1, sizeof(address));
                    entry.address = address;
                }
                break;
            default:
                break;
        }
    }

    const DebugSections& debug_;
};

// The offset of the type entry at `at`, past typedefs and qualifiers.
uint64_t Underlying(Reader& reader, uint64_t at)
{
    for (int links = 0; links < kMaxLinks; ++links) {
        const Entry entry = reader.EntryAt(at);
        if (entry.tag != kTagTypedef && entry.tag != kTagConst && entry.tag != kTagVolatile) {
            return at;
        }
        if (!entry.type) {
            throw std::runtime_error("a type without a definition (void)");
        }
        at = *entry.type;
    }
    Malformed();
}

}  // namespace

Member FindMember(const DebugSections& debug, uint32_t address, const std::string& path)
{
    if (debug.info.empty() || debug.abbrev.empty()) {
        throw std::runtime_error("the image has no DWARF data (built without -g)");
    }
    Reader reader(debug);
    const std::optional<uint64_t> variable = reader.FindVariable(address);
    if (!variable) {
        throw std::runtime_error("the image's DWARF data has no entry for the variable");
    }
    Entry entry = reader.EntryAt(*variable);
    for (int links = 0; !entry.type && entry.origin && links < kMaxLinks; ++links) {
        entry = reader.EntryAt(*entry.origin);
    }
    if (!entry.type) {
        throw std::runtime_error("the image's DWARF data gives the variable no type");
    }
    Member member;
    uint64_t type = *entry.type;
    for (std::size_t start = 0U; start <= path.size();) {
        const std::size_t dot = path.find('.', start);
        const std::string name =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::vector<Entry> children;
        const Entry aggregate = reader.EntryAt(Underlying(reader, type), &children);
        if (aggregate.tag != kTagStructure && aggregate.tag != kTagClass &&
            aggregate.tag != kTagUnion) {
            throw std::runtime_error("no struct, class or union has the member " + name);
        }
        const Entry* found = nullptr;
        for (const Entry& child : children) {
            if (child.tag == kTagMember && child.name == name) {
                found = &child;
                break;
            }
        }
        if (found == nullptr) {
            throw std::runtime_error("no member " + name);
        }
        if (found->bit_field) {
            throw std::runtime_error("the member " + name + " is a bit-field");
        }
        if (!found->type) {
            Malformed();
        }
        member.offset += static_cast<uint32_t>(found->member_offset.value_or(0U));
        type = *found->type;
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1U;
    }
    const Entry leaf = reader.EntryAt(Underlying(reader, type));
    if (leaf.tag == kTagPointer) {
        member.bytes = 4U;
        member.kind = MemberKind::kUnsigned;
        return member;
    }
    if (leaf.tag != kTagBaseType && leaf.tag != kTagEnumeration) {
        throw std::runtime_error("the member is no number (a struct, an array)");
    }
    member.bytes = static_cast<uint32_t>(leaf.byte_size.value_or(0U));
    const uint64_t encoding = leaf.encoding.value_or(kAteSigned);
    member.kind = encoding == kAteFloat                                  ? MemberKind::kFloat
                  : encoding == kAteSigned || encoding == kAteSignedChar ? MemberKind::kSigned
                                                                         : MemberKind::kUnsigned;
    return member;
}

}  // namespace image
