#include "Publisher.h"

#include "OwnFolder.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <span>

namespace horavel {

namespace {

QDateTime utc(Instant at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((at + unixEpochToReference) * 1000.0), QTimeZone::utc());
}

bool sameStretch(const std::optional<Activity>& a, const std::optional<Activity>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->id == b->id && a->start == b->start && a->end == b->end && a->kind == b->kind && a->name == b->name;
}

} // namespace

Publication::Outcome Publication::carryOut() const
{
    return OwnFolder(sharedFolder, id).carryOut(*this);
}

bool Publication::fill(const Ledger& ledger, std::size_t budget, bool* gone)
{
    // Each run's last copied stretch is where it was: the history was only appended to since.
    for (const File& file : files) {
        if (file.run.empty()) continue;
        const std::size_t at = std::size_t(file.from) + file.run.size() - 1;
        if (at >= ledger.history.size() || ledger.history[at].id != file.run.back().id) {
            if (gone) *gone = true;
            return false;
        }
    }
    for (File& file : files) {
        const std::size_t left = std::size_t(file.count) - file.run.size();
        if (left == 0) continue;
        if (budget == 0) return false;
        if (std::size_t(file.from + file.count) > ledger.history.size()) {
            if (gone) *gone = true;
            return false;
        }
        const std::size_t now = std::min(left, budget);
        if (file.run.empty()) file.run.reserve(std::size_t(file.count));
        const auto first = ledger.history.begin() + qsizetype(file.from) + qsizetype(file.run.size());
        file.run.insert(file.run.end(), first, first + qsizetype(now));
        budget -= now;
        if (now < left) return false;
    }
    return true;
}

Publisher::Publisher(QString sharedFolder, QString id, QString name, QString nonce, QString previousNonce)
    : m_shared(std::move(sharedFolder)), m_id(std::move(id)), m_name(std::move(name)), m_nonce(std::move(nonce)),
      m_previousNonce(std::move(previousNonce))
{
}

void Publisher::start(const Survey& survey, const Ledger& ledger)
{
    m_started = true;
    m_onDiskNames = survey.recordNames;
    if (!survey.manifest) return; // written again from the ledger
    const auto& manifest = survey.manifest;
    if (manifest->nonce != m_previousNonce && manifest->nonce != m_nonce) {
        m_duplicate = true;
        m_duplicateName = manifest->name;
        return;
    }
    // Take over what the last run published, as far as the ledger still begins with it.
    qint64 from = 0;
    std::vector<Entry> entries;
    for (const PublishedFile& f : manifest->files) {
        Entry e{f, from, {}, true, false};
        if (!f.sealed) {
            e.day = QDate::fromString(f.name.left(10), Qt::ISODate);
            if (!e.day.isValid()) break;
        }
        from += f.stretches;
        if (f.stretches > 0) {
            if (from > qint64(ledger.history.size()) || ledger.history[std::size_t(from - 1)].id != f.last) return;
        }
        entries.push_back(std::move(e));
        if (!f.sealed) break; // the current one comes last
    }
    m_entries = std::move(entries);
    // Sealed files an earlier version published without their times: the ledger holds their stretches, and the
    // first manifest written names them.
    for (Entry& e : m_entries)
        if (e.file.sealed && !e.file.from && e.file.stretches > 0)
            e.file.noteTimes(std::span(ledger.history).subspan(std::size_t(e.from), std::size_t(e.file.stretches)));
    // The current day's file holds what the ledger holds up to its end (an open stretch then was closed since, or
    // is still open and written again).
    if (!m_entries.empty() && !m_entries.back().file.sealed)
        m_madeHistory = std::size_t(m_entries.back().from + m_entries.back().file.stretches);
    for (const Entry& e : m_entries) {
        if (!e.file.sealed) break;
        m_sealed = e.from + e.file.stretches;
        if (e.file.stretches > 0) m_sealedLast = e.file.last;
    }
    m_lastEnd = manifest->lastEnd;
}

QString Publisher::freeName(const QString& wanted) const
{
    // Linear, without a set of every name built at each call: a first publication asks once per month.
    const auto taken = [&](const QString& name) {
        return m_onDiskNames.contains(name) ||
               std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.file.name == name; });
    };
    if (!taken(wanted)) return wanted;
    const QString stem = wanted.chopped(5); // ".json"
    for (int n = 2;; ++n) {
        const QString name = QStringLiteral("%1.%2.json").arg(stem).arg(n);
        if (!taken(name)) return name;
    }
}

// Queues the entry's stretches for the publishing thread, which encodes them.
void Publisher::queue(Entry& entry, const Ledger& ledger, bool withCurrent)
{
    Publication::File file;
    file.from = entry.from;
    file.count = entry.file.stretches;
    if (withCurrent) file.current = ledger.current;
    entry.file.last = file.count > 0 ? ledger.history[std::size_t(file.from + file.count - 1)].id : QUuid();
    entry.onDisk = false;
    for (auto& [name, queued] : m_files) {
        if (name == entry.file.name) {
            queued = std::move(file);
            return;
        }
    }
    m_files.emplace_back(entry.file.name, std::move(file));
}

std::optional<Publication> Publisher::prepare(const Ledger& ledger, Instant now, std::size_t copyNow)
{
    if (!m_started) start(OwnFolder(m_shared, m_id).survey(), ledger);
    if (m_duplicate) return std::nullopt;
    const qint64 length = qint64(ledger.history.size());
    // A history that no longer begins with what was published: publish it again whole, under new names.
    if (m_sealed > length || (m_sealed > 0 && ledger.history[std::size_t(m_sealed - 1)].id != m_sealedLast)) {
        for (const Entry& e : m_entries)
            m_onDiskNames << e.file.name;
        m_entries.clear();
        m_sealed = 0;
        m_sealedLast = QUuid();
        m_madeHistory = 0;
        m_madeCurrent.reset();
    }

    m_files.clear();
    const QDate today = utc(now).date();
    bool changed = m_forceManifest;

    // First publication: the history so far, sealed in runs of one month each (by the start of their stretches).
    if (m_entries.empty() && m_sealed == 0 && length > 0) {
        qint64 from = 0;
        while (from < length) {
            // The month's bounds in the milliseconds utc() takes, so that each stretch costs a comparison.
            const QDate month = utc(ledger.history[std::size_t(from)].start).date();
            const QDateTime begins(QDate(month.year(), month.month(), 1), QTime(0, 0), QTimeZone::utc());
            const qint64 low = begins.toMSecsSinceEpoch(), high = begins.addMonths(1).toMSecsSinceEpoch();
            qint64 to = from + 1;
            while (to < length) {
                const qint64 at = qint64((ledger.history[std::size_t(to)].start + unixEpochToReference) * 1000.0);
                if (at < low || at >= high) break;
                ++to;
            }
            Entry e;
            e.file.name = freeName(SharedFolder::monthName(month.year(), month.month()));
            e.file.stretches = to - from;
            e.file.sealed = true;
            e.from = from;
            queue(e, ledger, false);
            m_entries.push_back(std::move(e));
            from = to;
        }
        m_sealed = length;
        m_sealedLast = ledger.history.back().id;
        changed = true;
    }

    // The day turned: the current file takes the stretches closed since and is sealed.
    if (!m_entries.empty() && !m_entries.back().file.sealed && m_entries.back().day != today) {
        Entry& e = m_entries.back();
        e.file.stretches = length - e.from;
        e.file.sealed = true;
        queue(e, ledger, false);
        m_sealed = length;
        if (length > 0) m_sealedLast = ledger.history.back().id;
        changed = true;
    }

    // The month turned: its days' files become one month file.
    for (std::size_t i = 0; i < m_entries.size();) {
        const Entry& first = m_entries[i];
        if (!first.file.sealed || !first.day.isValid() ||
            (first.day.year() == today.year() && first.day.month() == today.month())) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < m_entries.size() && m_entries[j].file.sealed && m_entries[j].day.isValid() &&
               m_entries[j].day.year() == first.day.year() && m_entries[j].day.month() == first.day.month())
            ++j;
        Entry month;
        month.from = first.from;
        month.file.sealed = true;
        for (std::size_t k = i; k < j; ++k)
            month.file.stretches += m_entries[k].file.stretches;
        const int year = first.day.year(), number = first.day.month();
        for (std::size_t k = i; k < j; ++k)
            m_onDiskNames << m_entries[k].file.name;
        m_entries.erase(m_entries.begin() + qsizetype(i), m_entries.begin() + qsizetype(j));
        month.file.name = freeName(SharedFolder::monthName(year, number));
        queue(month, ledger, false);
        m_entries.insert(m_entries.begin() + qsizetype(i), std::move(month));
        changed = true;
        ++i;
    }

    // Files a failed publication left unwritten.
    for (Entry& e : m_entries) {
        if (e.onDisk || !e.file.sealed) continue;
        bool queued = false;
        for (const auto& f : m_files)
            queued = queued || f.first == e.file.name;
        if (!queued) queue(e, ledger, false);
        changed = true;
    }

    // The current day's file.
    if (m_entries.empty() || m_entries.back().file.sealed) {
        if (m_sealed < length || ledger.current) {
            Entry e;
            e.day = today;
            e.from = m_sealed;
            e.file.name = freeName(SharedFolder::dayName(today));
            m_entries.push_back(std::move(e));
            m_madeHistory = 0;
            m_madeCurrent.reset();
        }
    }
    if (!m_entries.empty() && !m_entries.back().file.sealed) {
        Entry& e = m_entries.back();
        if (!e.onDisk || m_madeHistory != ledger.history.size() || !sameStretch(m_madeCurrent, ledger.current)) {
            e.file.stretches = length - e.from;
            queue(e, ledger, true);
            m_madeHistory = ledger.history.size();
            m_madeCurrent = ledger.current;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;

    Manifest manifest;
    manifest.computer = m_id;
    manifest.name = m_name;
    manifest.nonce = m_nonce;
    manifest.published = now;
    m_lastEnd = ledger.current ? ledger.current->end : length > 0 ? ledger.history.back().end : 0;
    manifest.lastEnd = m_lastEnd;
    Publication p;
    p.sharedFolder = m_shared;
    p.id = m_id;
    m_writing.clear();
    for (const Entry& e : m_entries)
        manifest.files.push_back(e.file);
    for (auto& [name, file] : m_files) {
        // A file queued and then gathered into another (a day's sealed as its month turns) is not written.
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&, &name = name](const Entry& e) { return e.file.name == name; });
        if (entry == m_entries.end()) continue;
        file.index = std::size_t(entry - m_entries.begin());
        m_writing << name;
        p.files.push_back(std::move(file));
    }
    m_files.clear();
    p.manifest = std::move(manifest);
    p.fill(ledger, copyNow);
    p.ownNonces = QStringList{m_nonce};
    if (!m_previousNonce.isEmpty()) p.ownNonces << m_previousNonce;
    m_forceManifest = false;
    return p;
}

// The files that reached the disk are there as written, whatever became of the rest.
void Publisher::took(const Publication::Outcome& outcome)
{
    for (const PublishedFile& written : outcome.written) {
        for (Entry& e : m_entries) {
            if (e.file.name != written.name) continue;
            e.file.size = written.size;
            e.file.checksum = written.checksum;
            e.file.from = written.from;
            e.file.to = written.to;
            e.onDisk = true;
        }
    }
}

void Publisher::failed(const Publication::Outcome& outcome)
{
    took(outcome);
    for (Entry& e : m_entries) {
        const bool written = std::any_of(outcome.written.begin(), outcome.written.end(),
                                         [&](const PublishedFile& f) { return f.name == e.file.name; });
        if (written) continue;
        if (m_writing.contains(e.file.name) || outcome.missing.contains(e.file.name)) e.onDisk = false;
        if (!e.onDisk && !e.file.sealed) {
            m_madeCurrent.reset();
            m_madeHistory = std::size_t(-1);
        }
    }
    m_forceManifest = true;
}

void Publisher::succeeded(const Publication::Outcome& outcome)
{
    took(outcome);
    for (Entry& e : m_entries)
        e.onDisk = true;
    m_onDiskNames.clear();
    for (const Entry& e : m_entries)
        m_onDiskNames << e.file.name;
}

} // namespace horavel
