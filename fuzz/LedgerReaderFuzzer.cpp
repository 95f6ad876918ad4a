// libFuzzer target: the ledger reader must refuse or accept any bytes without crashing, leaking or invoking
// undefined behaviour, and whatever it accepts must survive a round trip through the writer unchanged. The read of
// a window, in pieces, may give up on any bytes, but what it accepts the whole read accepts, with the same stretches
// in the window.
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "tracking/FileChecksum.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// The window's stretches of a ledger, as the writer writes them.
QByteArray windowed(horavel::Ledger ledger, const horavel::DateInterval& range)
{
    std::erase_if(ledger.history, [&](const horavel::Activity& a) { return !(a.seconds(range) > 0); });
    return horavel::LedgerEncoder::encodeWhole(ledger);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(size) + horavel::ledgerReadPadding);
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto ledger = horavel::readLedger(bytes, &error);

    // Pieces and runs of sizes the input chooses, a window of the first day of 2024.
    const qsizetype piece = size > 0 ? 1 + data[0] % 61 : 1;
    const qsizetype run = size > 1 ? 1 + data[1] * 8 : 1;
    const horavel::DateInterval range{725760000.0, 725760000.0 + 86400};
    horavel::HistoryLayout layout;
    horavel::HistoryWindow window{range, 0, &layout};
    horavel::WindowedLedgerReader pieces(window, run);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        pieces.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    if (const auto some = pieces.finish()) {
        if (!ledger || window.length != ledger->history.size() || windowed(*some, range) != windowed(*ledger, range))
            std::abort(); // the window's read accepted what the whole read refused, or read it otherwise
        // The map it made of the history gives the same window, from the runs the range needs.
        std::size_t counted = 0;
        for (const horavel::HistoryRun& r : layout.runs)
            counted += r.count;
        const auto text = horavel::mappedText(layout, bytes.size(), range, [&](qint64 offset, qint64 length, char* into) {
            if (offset < 0 || length < 0 || offset + length > bytes.size()) return false;
            std::memcpy(into, bytes.constData() + offset, std::size_t(length));
            return true;
        });
        horavel::HistoryWindow through{range, 0};
        const auto mapped = text ? horavel::readLedger(*text, through) : std::nullopt;
        if (counted != window.length || !mapped || windowed(*mapped, range) != windowed(*ledger, range)) std::abort();
        for (const horavel::HistoryRun& r : layout.runs)
            if (horavel::FileChecksum::of(QByteArrayView(bytes).first(r.offset + r.bytes)) != r.sum) std::abort();

        // A read that takes the first half of the runs as checked and reads on from there gives the same window.
        const std::size_t half = layout.runs.size() / 2;
        if (half > 0) {
            horavel::HistoryWindow resumed{range, 0};
            horavel::WindowedLedgerReader rest(resumed, run);
            const auto bytesOf = [&](const horavel::HistoryRun& r) -> std::optional<QByteArray> {
                return bytes.sliced(r.offset, r.bytes);
            };
            const qsizetype from = layout.runs[half - 1].offset + layout.runs[half - 1].bytes + 1;
            bool fed = rest.resume(QByteArrayView(bytes).first(layout.open),
                                   std::span(layout.runs).first(half), bytesOf);
            for (qsizetype at = from; fed && at < bytes.size(); at += piece)
                fed = rest.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            const auto again = fed ? rest.finish() : std::nullopt;
            if (!again || resumed.length != window.length || windowed(*again, range) != windowed(*ledger, range))
                std::abort();
        }
    }

    if (!ledger) {
        if (error.isEmpty()) std::abort(); // a refusal must say why
        return 0;
    }
    const QByteArray written = horavel::LedgerEncoder::encodeWhole(*ledger);
    if (written.isEmpty()) std::abort(); // everything the reader accepts is finite and writable
    const auto again = horavel::readLedger(written);
    if (!again || horavel::LedgerEncoder::encodeWhole(*again) != written)
        std::abort(); // written bytes read back to the same ledger
    return 0;
}
