#pragma once

// What the tests of a shared folder have in common: a ledger recorded an hour at a time, a publication carried out
// as the app carries it out, and what a folder holds, to tell what changed in it.
#include "computers/PeerReader.h"
#include "computers/Publisher.h"
#include "reports/ReportSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <map>

namespace horavel::testing {

inline const QString idA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
inline const QString idB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// Every file below the folder with its modification time and size: what changed between two moments.
inline std::map<QString, std::pair<qint64, qint64>> files(const QString& folder)
{
    std::map<QString, std::pair<qint64, qint64>> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        out[QDir(folder).relativeFilePath(info.filePath())] = {info.lastModified().toMSecsSinceEpoch(),
                                                               qint64(info.size())};
    }
    return out;
}

// One stretch an hour from the start, each 50 minutes long.
inline void record(Ledger& ledger, Instant from, int hours)
{
    for (int i = 0; i < hours; ++i)
        ledger.history.push_back(stretch(from + i * 3600, from + i * 3600 + 3000));
}

inline Publication::Outcome publishOnce(Publisher& p, const Ledger& ledger, Instant now)
{
    auto publication = p.prepare(ledger, now);
    if (!publication) {
        Publication::Outcome nothing;
        nothing.ok = true;
        return nothing;
    }
    const auto outcome = publication->carryOut();
    if (outcome.ok)
        p.succeeded(outcome);
    else
        p.failed(outcome);
    return outcome;
}

inline bool publish(Publisher& p, const Ledger& ledger, Instant now)
{
    return publishOnce(p, ledger, now).ok;
}

inline Duration total(const Peers& peers)
{
    Duration sum = 0;
    for (const auto& c : peers.computers)
        for (const auto& f : c->files)
            for (std::size_t i = 0; i < f->stretches.size(); ++i)
                sum += f->stretches[i].end - f->stretches[i].start;
    return sum;
}

} // namespace horavel::testing
