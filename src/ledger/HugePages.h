#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace horavel {

// Large buffers that are written once front to back (a year of records, a whole encoded ledger) are tens of
// megabytes: with huge pages the kernel maps them in a few hundred faults instead of tens of thousands. This is
// only advice; nothing depends on it being taken.
inline void adviseHugePages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace horavel
