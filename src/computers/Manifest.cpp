/*
 * Names the places in a shared folder and turns a manifest into JSON and back. When publishing,
 * OwnFolder::carryOut sets each written file's size, checksum and times, the times through
 * noteTimes, then writes what encode returns. OwnFolder reads the manifest already there back
 * through decode, which stops at the first field that does not fit and gives no partial manifest.
 * The two must agree field by field: what encode leaves out or writes as null, decode has to
 * accept in that form.
 */
#include "Manifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace horavel {

QString SharedFolder::root(const QString& folder)
{
    return QDir(folder).filePath(rootName);
}

// The id is joined as it stands, with no check here; isComputerId is the test for text that comes
// from elsewhere.
QString SharedFolder::computerFolder(const QString& folder, const QString& id)
{
    return QDir(root(folder)).filePath(id);
}

QString SharedFolder::manifestPath(const QString& folder, const QString& id)
{
    return QDir(computerFolder(folder, id)).filePath(manifestName);
}

// Four 32-bit words of 8 digits each give the 32 digits isComputerId asks for. The padding
// matters: a word of 255 has to become 000000ff, or the id would come out short and decode would
// refuse the manifest.
QString SharedFolder::newComputerId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

bool SharedFolder::isComputerId(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(text).hasMatch();
}

// Accepts 2026-11.json, 2026-11.2.json and 2026-12-16.json. No slash can match, so an accepted
// name cannot lead out of the computer's folder, and manifest.json does not match either. Only the
// form is tested, not whether the date exists.
bool SharedFolder::isRecordName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}(-[0-9]{2})?(\\.[0-9]{1,4})?\\.json$"));
    return form.match(name).hasMatch();
}

QString SharedFolder::dayName(QDate day)
{
    return day.toString(Qt::ISODate) + QStringLiteral(".json");
}

// Zeros fill the year to four digits and the month to two, as isRecordName requires: 2026 and 3
// give 2026-03.json.
QString SharedFolder::monthName(int year, int month)
{
    return QStringLiteral("%1-%2.json").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

namespace {

// Eight digits with leading zeros, since decode refuses a checksum of any other length: 0xab is
// written as 000000ab.
QString hex(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// Both bounds are included, so the 0 that published and lastEnd start with is accepted.
bool placeable(double at)
{
    return std::isfinite(at) && at >= Manifest::earliest && at <= Manifest::latest;
}

} // namespace

QByteArray Manifest::encode() const
{
    QJsonArray list;
    for (const PublishedFile& f : files) {
        // JSON numbers are doubles, so the counts and sizes stay exact up to 2^53. A file without
        // a history stretch gets an explicit null for last, because decode refuses an entry where
        // that key is absent.
        QJsonObject entry{{QStringLiteral("name"), f.name},
                          {QStringLiteral("stretches"), double(f.stretches)},
                          {QStringLiteral("size"), double(f.size)},
                          {QStringLiteral("crc32c"), hex(f.checksum)},
                          {QStringLiteral("last"),
                           f.last.isNull() ? QJsonValue() : QJsonValue(f.last.toString(QUuid::WithoutBraces))},
                          {QStringLiteral("sealed"), f.sealed}};
        // The two keys are written together or left out together; decode refuses one without the
        // other.
        if (f.from && f.to) {
            entry.insert(QStringLiteral("from"), *f.from);
            entry.insert(QStringLiteral("to"), *f.to);
        }
        list.append(entry);
    }
    const QJsonObject root{{QStringLiteral("format"), format},       {QStringLiteral("computer"), computer},
                           {QStringLiteral("name"), name},           {QStringLiteral("nonce"), nonce},
                           {QStringLiteral("published"), published}, {QStringLiteral("lastEnd"), lastEnd},
                           {QStringLiteral("files"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// On failure the reason goes to error, which may be null; on success error is left as it was.
std::optional<Manifest> Manifest::decode(const QByteArray& bytes, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) return fail(QStringLiteral("not JSON: %1").arg(parse.errorString()));
    if (!doc.isObject()) return fail(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    Manifest m;
    // The format is tested before the other fields, so a manifest of another format is reported as
    // such and not as a damaged one. Comparing as doubles also refuses 1.5, which a conversion to
    // int would turn into 1.
    const QJsonValue format = o.value(QStringLiteral("format"));
    if (!format.isDouble()) return fail(QStringLiteral("format: missing"));
    if (format.toDouble() != double(currentFormat))
        return fail(QStringLiteral("format %1, which this version of Horavel does not read").arg(format.toDouble()));
    const auto text = [&](const char* key, QString& out) {
        const QJsonValue v = o.value(QLatin1StringView(key));
        if (!v.isString()) return false;
        out = v.toString();
        return true;
    };
    if (!text("computer", m.computer) || !SharedFolder::isComputerId(m.computer))
        return fail(QStringLiteral("computer: not a computer id"));
    if (!text("name", m.name)) return fail(QStringLiteral("name: missing"));
    if (!text("nonce", m.nonce)) return fail(QStringLiteral("nonce: missing"));
    const QJsonValue published = o.value(QStringLiteral("published")), lastEnd = o.value(QStringLiteral("lastEnd"));
    if (!published.isDouble() || !lastEnd.isDouble()) return fail(QStringLiteral("published: missing"));
    m.published = published.toDouble();
    m.lastEnd = lastEnd.toDouble();
    for (const auto& [key, at] : {std::pair{"published", m.published}, std::pair{"lastEnd", m.lastEnd}})
        if (!placeable(at))
            return fail(QCoreApplication::translate("Manifest", "%1: %2 is not a time between 2001 and 9999")
                            .arg(QLatin1StringView(key), QString::number(at)));
    const QJsonValue files = o.value(QStringLiteral("files"));
    if (!files.isArray()) return fail(QStringLiteral("files: missing"));
    const QJsonArray list = files.toArray();
    // Tested before space is reserved and entries are walked, so an oversized list is refused
    // without work on each entry.
    if (list.size() > fileLimit)
        return fail(QCoreApplication::translate("Manifest", "files: %1 listed, more than the %2 a record may have")
                        .arg(list.size())
                        .arg(fileLimit));
    m.files.reserve(std::size_t(list.size()));
    QSet<QString> names;
    names.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty one here, and its empty name is then
        // refused below.
        const QJsonObject f = list.at(i).toObject();
        const QString where = QStringLiteral("files[%1]").arg(i);
        PublishedFile p;
        p.name = f.value(QStringLiteral("name")).toString();
        if (!SharedFolder::isRecordName(p.name)) return fail(where + QStringLiteral(".name: not a record file's name"));
        const QJsonValue stretches = f.value(QStringLiteral("stretches")), size = f.value(QStringLiteral("size"));
        // Both must be whole numbers from 0 up: 3.5 differs from its floor and is refused, not cut
        // to 3.
        if (!stretches.isDouble() || !size.isDouble() || stretches.toDouble() < 0 || size.toDouble() < 0 ||
            stretches.toDouble() != std::floor(stretches.toDouble()) || size.toDouble() != std::floor(size.toDouble()))
            return fail(where + QStringLiteral(": stretches or size missing"));
        p.stretches = qint64(stretches.toDouble());
        p.size = qint64(size.toDouble());
        bool ok = false;
        const QString crc = f.value(QStringLiteral("crc32c")).toString();
        p.checksum = crc.toUInt(&ok, 16);
        // The length is tested as well because toUInt alone would also take a shorter text such as
        // ab.
        if (!ok || crc.size() != 8) return fail(where + QStringLiteral(".crc32c: not a checksum"));
        const QJsonValue last = f.value(QStringLiteral("last"));
        // A null means the file holds no history stretch; text that does not parse as an id is an
        // error, so damage is not mistaken for an empty file.
        if (last.isString()) {
            p.last = QUuid::fromString(last.toString());
            if (p.last.isNull()) return fail(where + QStringLiteral(".last: not a stretch id"));
        } else if (!last.isNull()) {
            return fail(where + QStringLiteral(".last: not a stretch id"));
        }
        const QJsonValue sealed = f.value(QStringLiteral("sealed"));
        if (!sealed.isBool()) return fail(where + QStringLiteral(".sealed: missing"));
        p.sealed = sealed.toBool();
        // Both or neither: a reader skips a file only on the word of both.
        const QJsonValue from = f.value(QStringLiteral("from")), to = f.value(QStringLiteral("to"));
        if (!from.isUndefined() || !to.isUndefined()) {
            // A key that is absent is not a double, so one time without the other fails here.
            // Equal times pass, as for a single stretch of no length.
            if (!from.isDouble() || !to.isDouble() || !placeable(from.toDouble()) || !placeable(to.toDouble()) ||
                from.toDouble() > to.toDouble())
                return fail(where + QStringLiteral(": from and to are not the times of its stretches"));
            p.from = from.toDouble();
            p.to = to.toDouble();
        }
        if (names.contains(p.name)) return fail(where + QStringLiteral(".name: listed twice"));
        names.insert(p.name);
        m.files.push_back(std::move(p));
    }
    return m;
}

// Clearing first means that with no stretch at all both stay absent, which canTouch treats as able
// to touch any range. Neither the order of the stretches nor start before end is assumed: 100 to
// 200 followed by 250 to 240 gives from 100 and to 250. So from is never after to, as decode
// demands.
void PublishedFile::noteTimes(std::span<const Activity> run, const Activity* open)
{
    from.reset();
    to.reset();
    const auto reach = [&](const Activity& a) {
        from = std::min({from.value_or(a.start), a.start, a.end});
        to = std::max({to.value_or(a.end), a.start, a.end});
    };
    for (const Activity& a : run)
        reach(a);
    if (open) reach(*open);
}

} // namespace horavel
