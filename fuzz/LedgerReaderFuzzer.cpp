// libFuzzer target: the ledger reader must refuse or accept any bytes without crashing, leaking or invoking
// undefined behaviour, and whatever it accepts must survive a round trip through the writer unchanged.
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(size) + horavel::ledgerReadPadding);
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto ledger = horavel::readLedger(bytes, &error);
    if (!ledger) {
        if (error.isEmpty())
            std::abort(); // a refusal must say why
        return 0;
    }
    const QByteArray written = horavel::LedgerEncoder::encodeWhole(*ledger);
    if (written.isEmpty())
        std::abort(); // everything the reader accepts is finite and writable
    const auto again = horavel::readLedger(written);
    if (!again || horavel::LedgerEncoder::encodeWhole(*again) != written)
        std::abort(); // written bytes read back to the same ledger
    return 0;
}
