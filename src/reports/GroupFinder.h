#pragma once

#include <QChar>
#include <QtGlobal>
#include <array>
#include <cstdint>

namespace horavel {

// Recorded texts usually share one storage per distinct text, so most rows find their group by the addresses of
// their texts, before any text is hashed. Texts at the same address and of the same length are equal.
class GroupFinder {
public:
    struct Identity {
        const QChar* first = nullptr;
        qsizetype firstSize = -1;
        const QChar* second = nullptr;
        qsizetype secondSize = -1;
        bool operator==(const Identity&) const = default;
    };

    template<typename Lookup> int find(const Identity& identity, Lookup&& lookup)
    {
        const auto mix =
            reinterpret_cast<std::uintptr_t>(identity.first) ^ (reinterpret_cast<std::uintptr_t>(identity.second) * 31);
        Recent& slot = m_recent[(mix >> 4) % m_recent.size()];
        if (slot.group >= 0 && slot.identity == identity) return slot.group;
        slot = {identity, lookup()};
        return slot.group;
    }

private:
    struct Recent {
        Identity identity;
        int group = -1;
    };
    std::array<Recent, 64> m_recent{};
};

} // namespace horavel
