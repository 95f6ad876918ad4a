// libFuzzer target: the web backup import must refuse or accept any bytes without crashing, leaking or invoking
// undefined behaviour; a refusal must leave the ledger byte for byte as it was and say why, and an accepted import
// must leave a ledger that writes and reads back.
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "reports/BrowserImport.h"

#include <cstdlib>

using namespace horavel;

namespace {

// A ledger with recorded application time and an earlier import, so overlaps have something to meet.
Ledger baseLedger()
{
    Ledger ledger;
    ledger.transition(725760000, Kind::app, "Firefox", QStringLiteral("firefox"));
    ledger.sample(725763600, 0, "Firefox", "firefox");
    ledger.close(725763600);
    Activity imported;
    imported.id = QUuid::createUuid();
    imported.start = 725770000;
    imported.end = 725771000;
    imported.kind = Kind::imported;
    imported.name = "Earlier";
    ledger.history.push_back(imported);
    ledger.importedIDs.insert("seen");
    return ledger;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Ledger base = baseLedger();
    static const QByteArray baseBytes = LedgerEncoder::encodeWhole(base);
    Ledger ledger = base;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const ImportResult result = importBrowser(ledger, input, 725800000);
    const QByteArray after = LedgerEncoder::encodeWhole(ledger);
    if (!result.ok()) {
        if (result.error.isEmpty() || after != baseBytes)
            std::abort(); // a refusal says why and changes nothing
        return 0;
    }
    if (after.isEmpty() || !readLedger(after))
        std::abort(); // what an import adds can be stored
    return 0;
}
