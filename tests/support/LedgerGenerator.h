#pragma once

#include "ledger/Ledger.h"

#include <cstdint>

namespace horavel::testing {

// A realistic ledger of about `activities` stretches, the same for the same arguments on every machine: working
// days of chained sessions with about 70 % application time (with identifiers), 20 % idle, 5 % pause and 5 %
// sleep, about 40 % under a task, a task list, some deleted tasks and imported ids, and an open stretch at the end.
Ledger generateLedger(std::size_t activities, std::uint64_t seed = 20261215);

} // namespace horavel::testing
