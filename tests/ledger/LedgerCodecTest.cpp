/*
 * Checks the ledger's JSON form in both directions: what LedgerEncoder writes and what readLedger
 * accepts or refuses. Small helpers build a ledger text around one activity and compare a ledger
 * with its re-read copy, and the table-driven cases feed them fragments. The later cases follow
 * one encoder through successive texts, where a text may leave out a start that a file already
 * holds. They join the file's start to the new text and compare the result with encodeWhole, which
 * serves as the reference throughout.
 */
#include "LedgerCodecTest.h"

#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/Compare.h"
#include "support/LedgerGenerator.h"

#include <QBuffer>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

// The cases edit this text by exact byte match, so its key order and spelling matter. A fragment
// that no longer matches would leave the activity valid and its case without the intended change.
const QByteArray validActivity =
    R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","start":725760000,"end":725760060.5,"kind":"app",)"
    R"("name":"Firefox","appID":"firefox","switched":false})";

QByteArray ledgerWith(const QByteArray& history, const QByteArray& rest = {})
{
    // rest lands just before the closing brace, so it must bring its own leading comma. With
    // neither argument filled the result is the same bytes a new ledger encodes to.
    return R"({"history":[)" + history + R"(],"importedIDs":[],"idleThreshold":300)" + rest + "}";
}

QByteArray activityWith(const QByteArray& from, const QByteArray& to)
{
    QByteArray a = validActivity;
    // Replaces every match and respects case: "Firefox" changes the name but leaves the appID
    // "firefox" alone.
    a.replace(from, to);
    return ledgerWith(a);
}

// Gives the reader's message, or a null string if the bytes were read. A caller takes an empty
// result to mean acceptance, so a refusal has to come with a message.
QString refusal(const QByteArray& bytes)
{
    QString error;
    const auto ledger = readLedger(bytes, &error);
    return ledger ? QString() : error;
}

// Reports an unreadable encoding as a difference too, so a caller need only compare difference
// with an empty QString. That includes a ledger the encoder rejects, because its empty output
// cannot be read back.
QByteArray roundTripDifference(const Ledger& ledger, QString* difference)
{
    const QByteArray bytes = LedgerEncoder::encodeWhole(ledger);
    QString error;
    const auto back = readLedger(bytes, &error);
    *difference = back ? ledgerDifference(ledger, *back) : "unreadable: " + error;
    return bytes;
}

} // namespace

void LedgerCodecTest::newLedgerIsThreeKeys()
{
    // Pins the exact bytes, key order included, then checks that reading them restores the
    // defaults.
    const QByteArray bytes = LedgerEncoder::encodeWhole(Ledger{});
    QCOMPARE(bytes, QByteArray(R"({"history":[],"importedIDs":[],"idleThreshold":300})"));
    const auto back = readLedger(bytes);
    QVERIFY(back);
    QCOMPARE(ledgerDifference(Ledger{}, *back), QString());
}

void LedgerCodecTest::stoppedGeneralSessionOmitsAbsentKeys()
{
    // Leaves three stretches in the history. The sample at 1000 s with 400 s idle is back-dated to
    // 1000 - 400 + 300 = 900 s, so the application stretch ends there, and idle and pause
    // stretches follow it.
    Ledger ledger;
    ledger.transition(725760000, Kind::app, "Firefox", QStringLiteral("firefox"));
    ledger.sample(725761000, 400, "Firefox", "firefox");
    ledger.transition(725761200, Kind::pause, "Paused", std::nullopt);
    ledger.close(725761300);
    const QByteArray bytes = LedgerEncoder::encodeWhole(ledger);
    // Optional values without content must leave their key out altogether, not appear as null. The
    // key doubles as the failure message, which names the one that slipped in.
    for (const char* absent : {"\"project\"", "\"task\"", "\"recurringTaskID\"", "\"current\"", "\"startedAt\"",
                               "\"recurringTasks\"", "\"deletedTasks\""})
        QVERIFY2(!bytes.contains(absent), absent);
    QCOMPARE(bytes.count("\"appID\""), 1);                  // only the application stretch
    QVERIFY(!bytes.contains(' ') && !bytes.contains('\n')); // compact: no space in these names either
    // A whole-second instant is written as a plain integer, with neither exponent nor fraction.
    QVERIFY(bytes.contains(R"("start":725760000,)"));
}

// The check column holds a keyword that the test body turns into an assertion. A new keyword needs
// its own branch there, for one that matches no branch proves only that the bytes were read.
void LedgerCodecTest::readsWhatOthersMayWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("check");
    // The skipped value nests an object and an array, so the reader must step over a whole subtree
    // and still find the keys behind it.
    QTest::newRow("unknown keys are ignored")
        << ledgerWith(validActivity, R"(,"future":{"a":[1,2.5,null,true,"x"]},"v":2)") << "history:1";
    QTest::newRow("null current reads as absent") << ledgerWith({}, R"(,"current":null)") << "current:absent";
    QTest::newRow("null optional keys read as absent")
        << ledgerWith({}, R"(,"project":null,"task":null,"startedAt":null,"recurringTasks":null,)"
                          R"("deletedTasks":null,"recurringTaskID":null)")
        << "tasks:absent";
    QTest::newRow("lower-case UUIDs accepted")
        << activityWith("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8") << "history:1";
    // Repeated imported identifiers collapse: "a", "a", "b" leaves two. The threshold also comes
    // before the history here, so the reader cannot depend on the encoder's key order.
    QTest::newRow("keys in any order") << QByteArray(R"({"idleThreshold":60,"importedIDs":["a","a","b"],"history":[]})")
                                       << "imported:2";
    QTest::newRow("white space between tokens")
        << QByteArray(" {\n \"history\" : [ ] ,\t\"importedIDs\":[], \"idleThreshold\" : 300 }\n ") << "history:0";
    // In a raw literal the backslashes stay as written, so the JSON reader and not the C++
    // compiler decodes these escapes.
    QTest::newRow("escaped texts") << activityWith(R"("name":"Firefox")",
                                                   R"("name":"A \"q\" \\ \u00e9 \ud83d\ude00 \n")")
                                   << "history:1";
    // An empty list and a missing one are different states, and reading must keep them apart.
    QTest::newRow("an empty task list stays present") << ledgerWith({}, R"(,"recurringTasks":[])") << "tasks:present";
}

void LedgerCodecTest::readsWhatOthersMayWrite()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, check);
    QString error;
    const auto ledger = readLedger(bytes, &error);
    QVERIFY2(ledger, qPrintable(error));
    if (check == "history:1")
        QCOMPARE(ledger->history.size(), 1u);
    else if (check == "history:0")
        QCOMPARE(ledger->history.size(), 0u);
    else if (check == "current:absent")
        QVERIFY(!ledger->current);
    else if (check == "tasks:absent")
        QVERIFY(!ledger->recurringTasks && !ledger->deletedTasks && !ledger->project && !ledger->startedAt);
    else if (check == "tasks:present")
        QVERIFY(ledger->recurringTasks && ledger->recurringTasks->empty());
    else if (check == "imported:2")
        QCOMPARE(ledger->importedIDs.size(), 2u);
}

void LedgerCodecTest::escapedTextsDecode()
{
    const auto ledger = readLedger(activityWith(R"("name":"Firefox")", R"("name":"A \"q\" \\ \u00e9 \ud83d\ude00")"));
    QVERIFY(ledger);
    QCOMPARE(ledger->history[0].name, QString::fromUtf8("A \"q\" \\ \u00e9 \U0001F600"));
}

// The reasons are fragments, not whole messages, so the wording around them may change. Those with
// a path such as history[0].start also require the message to tell where in the file the trouble
// lies.
void LedgerCodecTest::refusesMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // a part of the refusal's text

    QTest::newRow("empty file") << QByteArray() << "JSON";
    QTest::newRow("not JSON") << QByteArray("hello") << "";
    QTest::newRow("top level is an array") << QByteArray("[]") << "expected an object";
    // Taking ten bytes off the end cuts the text in the middle of the idleThreshold key.
    QTest::newRow("truncated") << ledgerWith(validActivity).chopped(10) << "";
    QTest::newRow("trailing content") << ledgerWith({}) + "{}"
                                      << "after the ledger object";
    QTest::newRow("trailing garbage") << ledgerWith({}) + "x"
                                      << "";
    // The bytes FF and FE occur nowhere in UTF-8.
    QTest::newRow("invalid UTF-8") << activityWith("Firefox", "Fire\xff\xfe") << "UTF-8";
    // C0 AF spells "/" (0x2F) in two bytes where one is enough, a form UTF-8 forbids.
    QTest::newRow("overlong UTF-8") << activityWith("Firefox", "Fire\xc0\xaf") << "UTF-8";
    QTest::newRow("missing history") << QByteArray(R"({"importedIDs":[],"idleThreshold":300})")
                                     << "missing \"history\"";
    QTest::newRow("missing importedIDs") << QByteArray(R"({"history":[],"idleThreshold":300})")
                                         << "missing \"importedIDs\"";
    QTest::newRow("missing idleThreshold")
        << QByteArray(R"({"history":[],"importedIDs":[]})") << "missing \"idleThreshold\"";
    // Null stands for absent only where a key is optional; a required key with null is refused.
    QTest::newRow("null required key") << QByteArray(R"({"history":null,"importedIDs":[],"idleThreshold":300})")
                                       << "history";
    // The threshold is a whole number: 300.5 must be refused, not rounded or cut to 300.
    QTest::newRow("fractional idleThreshold")
        << QByteArray(R"({"history":[],"importedIDs":[],"idleThreshold":300.5})") << "idleThreshold";
    QTest::newRow("string idleThreshold")
        << QByteArray(R"({"history":[],"importedIDs":[],"idleThreshold":"300"})") << "idleThreshold";
    QTest::newRow("activity without switched")
        << activityWith(R"(,"switched":false)", "") << "history[0]: missing \"switched\"";
    QTest::newRow("activity without id") << activityWith(R"("id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)", "")
                                         << "missing \"id\"";
    QTest::newRow("null name") << activityWith(R"("name":"Firefox")", R"("name":null)") << "history[0].name";
    // A number in quotes is not converted, and in the next row 0 does not pass for false.
    QTest::newRow("string instant") << activityWith(R"("start":725760000)", R"("start":"725760000")")
                                    << "history[0].start: expected a number";
    QTest::newRow("number for switched") << activityWith(R"("switched":false)", R"("switched":0)")
                                         << "history[0].switched";
    QTest::newRow("kind with a capital") << activityWith(R"("kind":"app")", R"("kind":"Idle")")
                                         << "unknown kind \"Idle\"";
    // 1e400 is well-formed JSON but lies beyond the largest double, about 1.8e308, so the refusal
    // has to come from the number's range and not from its syntax.
    QTest::newRow("out-of-range number") << activityWith(R"("end":725760060.5)", R"("end":1e400)") << "history[0].end";
    QTest::newRow("bad UUID") << activityWith("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6BA7B810-9DAD-11D1-80B4")
                              << "not a UUID";
    QTest::newRow("braced UUID") << activityWith("\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\"",
                                                 "\"{6BA7B810-9DAD-11D1-80B4-00C04FD430C}\"")
                                 << "not a UUID";
    // Cadence names are compared with case, unlike the hexadecimal digits of a UUID.
    QTest::newRow("cadence in lower case")
        << ledgerWith(
               {}, R"(,"recurringTasks":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"A","cadence":"daily"}])")
        << "recurringTasks[0].cadence";
    QTest::newRow("task without name")
        << ledgerWith({}, R"(,"deletedTasks":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","cadence":"Daily"}])")
        << "deletedTasks[0]: missing \"name\"";
    QTest::newRow("importedIDs of numbers")
        << QByteArray(R"({"history":[],"importedIDs":[1],"idleThreshold":300})") << "importedIDs";
    // Ignoring an unknown key does not mean skipping its syntax: the value must still be valid
    // JSON, here and in the next row.
    QTest::newRow("malformed value under an unknown key") << ledgerWith({}, R"(,"future":[1,,2])") << "";
    QTest::newRow("bad literal under an unknown key") << ledgerWith({}, R"(,"future":nul)") << "";
    QTest::newRow("bad current") << ledgerWith({}, R"(,"current":{"id":"x"})") << "current";
}

void LedgerCodecTest::refusesMalformedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString error = refusal(bytes);
    // Checked first, so that a file wrongly accepted is reported as such and not as a wrong
    // reason.
    QVERIFY2(!error.isEmpty(), "read although malformed");
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Sizes run from a single stretch to 20000; each row hands the generator its own seed.
void LedgerCodecTest::roundTripsGeneratedLedgers_data()
{
    QTest::addColumn<int>("activities");
    QTest::addColumn<int>("seed");
    QTest::newRow("one stretch") << 1 << 1;
    QTest::newRow("a few hundred") << 300 << 2;
    QTest::newRow("a month") << 20000 << 3;
}

void LedgerCodecTest::roundTripsGeneratedLedgers()
{
    QFETCH(int, activities);
    QFETCH(int, seed);
    // The returned bytes are not needed here; difference alone decides, and it covers unreadable
    // output as well.
    const Ledger ledger = generateLedger(std::size_t(activities), std::uint64_t(seed));
    QString difference;
    roundTripDifference(ledger, &difference);
    QCOMPARE(difference, QString());
}

void LedgerCodecTest::roundTripsEdgeValues()
{
    Ledger ledger;
    Activity a;
    a.id = QUuid::createUuid();
    // These doubles need care in both directions: a tiny negative one, and 0.1 + 0.2, which is not
    // the double 0.3 and needs 17 significant digits to come back exactly.
    a.start = -1e-300;
    a.end = 0.1 + 0.2;
    // Mixes control characters, quotes, a backslash, a line separator and a character beyond 16
    // bits, which all have to survive escaping.
    a.name = QString::fromUtf8("\x01\x1f tab\t \"quote\" back\\slash \u2028 \U0001F600 \u00e9");
    a.appID = "";
    a.project = "";
    // Each of these characters takes three bytes in UTF-8, so this one text is 9000 bytes long.
    a.task = QString(3000, QChar(0x4E2D));
    a.recurringTaskID = QUuid::createUuid();
    ledger.history.push_back(a);
    // push_back copied the activity, so the second one keeps the long texts and needs an id of its
    // own.
    a.id = QUuid::createUuid();
    // The largest finite double as start and the smallest positive one as end. The end lies before
    // the start, so the codec must carry the values without judging their order.
    a.start = 1.7976931348623157e308;
    a.end = 5e-324;
    a.kind = Kind::imported;
    ledger.history.push_back(a);
    // This is -(2^53 + 1), which a double cannot hold; a reader that went through one would return
    // -9007199254740992.
    ledger.idleThreshold = -9007199254740993;
    ledger.startedAt = 725760000.123456789;
    // Present but empty, which must not come back as absent.
    ledger.recurringTasks.emplace();
    ledger.deletedTasks = std::vector{RecurringTask::make("", RepeatCadence::weekly, QString())};
    QString difference;
    roundTripDifference(ledger, &difference);
    QCOMPARE(difference, QString());
}

// A lone surrogate cannot be written as UTF-8; writing it raw would make the whole ledger unreadable.
void LedgerCodecTest::loneSurrogatesBecomeReplacementCharacters()
{
    Ledger ledger;
    // The x keeps the high and the low surrogate apart, so they form no pair and each is replaced
    // on its own.
    ledger.transition(725760000, Kind::app, QString(QChar(0xD800)) + "x" + QChar(0xDC00), QStringLiteral("a"));
    const QByteArray bytes = LedgerEncoder::encodeWhole(ledger);
    const auto back = readLedger(bytes);
    QVERIFY(back);
    QCOMPARE(back->current->name, QString::fromUtf8("\uFFFDx\uFFFD"));
}

// JSON has no spelling for NaN or infinity, so the encoder fails instead of writing a file that
// could not be read. encodeWhole shows this by empty bytes, encode by ok() being false.
void LedgerCodecTest::nonFiniteNumbersAreNeverWritten()
{
    Ledger ledger;
    ledger.startedAt = qQNaN();
    QVERIFY(LedgerEncoder::encodeWhole(ledger).isEmpty());
    LedgerEncoder encoder;
    QVERIFY(!encoder.encode(ledger).ok());
    ledger.startedAt.reset();
    ledger.transition(725760000, Kind::app, "A", QStringLiteral("a"));
    // Closing moves the stretch into the history with an infinite end, so this time the value sits
    // in a finished stretch and not in a key of the ledger itself.
    ledger.close(qInf());
    QVERIFY(!encoder.encode(ledger).ok());
    // The same encoder must work again once the bad stretch is gone: a failed encoding may leave
    // nothing behind.
    ledger.history.clear();
    QVERIFY(encoder.encode(ledger).ok());
}

void LedgerCodecTest::identicalTextsShareStorage()
{
    const Ledger ledger = generateLedger(2000, 7);
    const auto back = readLedger(LedgerEncoder::encodeWhole(ledger));
    QVERIFY(back);
    const Activity& a = back->history[0];
    // Starts at the second stretch, as the first would match itself.
    const auto same = std::find_if(back->history.begin() + 1, back->history.end(),
                                   [&](const Activity& b) { return b.name == a.name; });
    QVERIFY(same != back->history.end());
    // Compares addresses, not characters: equal names must point to one shared block, which keeps
    // a long history small in memory.
    QCOMPARE(same->name.constData(), a.name.constData());
}

// Checkpoints reuse the history they already encoded; the bytes must always equal a whole encoding.
void LedgerCodecTest::checkpointsMatchWholeEncoding()
{
    Ledger ledger = generateLedger(5000, 11);
    LedgerEncoder encoder;
    auto whole = [&] { return LedgerEncoder::encodeWhole(ledger); };
    QCOMPARE(encoder.encode(ledger).joined(), whole());

    // Each sample comes 7 s after the current end, and changing applications makes the history
    // grow. Encoding happens at i = 0, 97 and so on to 679, so each checkpoint has to add several
    // new stretches to what is cached.
    for (int i = 0; i < 700; ++i) {
        const Instant t = ledger.current->end + 7;
        ledger.sample(t, i % 50 == 0 ? 400 : 0, "App", i % 3 == 0 ? QStringLiteral("b") : QStringLiteral("a"));
        if (i % 97 == 0) QCOMPARE(encoder.encode(ledger).joined(), whole());
    }
    const LedgerBytes bytes = encoder.encode(ledger);
    QCOMPARE(bytes.joined(), whole());
    // The text comes in several parts rather than as one freshly joined copy.
    QVERIFY(bytes.parts.size() > 3);
    // Limits the memory held for reuse to 1.3 times the size of the text.
    QVERIFY(encoder.cachedBytes() <= bytes.size() * 1.3);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(bytes.writeTo(buffer));
    QCOMPARE(buffer.data(), whole());

    // Another ledger in the same encoder, and a history that shrank: the cache must not leak into them.
    ledger = generateLedger(3000, 12);
    QCOMPARE(encoder.encode(ledger).joined(), whole());
    // The 100 stretches left are the very ones encoded before, so only the length tells that the
    // cached text is too long.
    ledger.history.resize(100);
    QCOMPARE(encoder.encode(ledger).joined(), whole());
    ledger.history.clear();
    QCOMPARE(encoder.encode(ledger).joined(), whole());
}

// Once a file holds a text, later texts of the same epoch leave out its stable start and the encoder frees it;
// what remains must always complete that start to a whole encoding.
void LedgerCodecTest::writtenStartIsLeftOutOfLaterTexts()
{
    Ledger ledger = generateLedger(5000, 13);
    LedgerEncoder encoder;
    auto whole = [&] { return LedgerEncoder::encodeWhole(ledger); };
    // Alternating identifiers make successive samples switch, so the history grows by about one
    // stretch a sample.
    auto sample = [&](int n) {
        for (int i = 0; i < n; ++i)
            ledger.sample(ledger.current->end + 7, 0, "App", i % 2 ? QStringLiteral("b") : QStringLiteral("a"));
    };

    const LedgerBytes first = encoder.encode(ledger);
    // Nothing has been reported as written yet, so the first text must be complete.
    QCOMPARE(first.omitted, 0);
    QVERIFY(first.stable > 0);
    const qsizetype held = encoder.cachedBytes();
    // Tells the encoder that a file now holds the first stable bytes, which lets it drop them; the
    // next check wants more than two thirds of the cache gone.
    QVERIFY(encoder.written(first.epoch, first.stable) > 0);
    QVERIFY(encoder.cachedBytes() < held / 3);

    QByteArray file = first.joined(); // what the writer put on disk
    qsizetype stable = first.stable;
    for (int round = 0; round < 4; ++round) {
        sample(400);
        const LedgerBytes next = encoder.encode(ledger);
        QCOMPARE(next.epoch, first.epoch);
        // Only bytes reported as stable in the last written text may be left out. What follows
        // them, such as the current stretch, can still change.
        QVERIFY(next.omitted > 0 && next.omitted <= stable);
        QCOMPARE(file.left(next.omitted) + next.joined(), whole());
        // Builds the new file as a writer would, from the start of the old file and the new text,
        // so each round depends on the one before.
        file = file.left(next.omitted) + next.joined();
        encoder.written(next.epoch, next.stable);
        stable = next.stable;
    }

    // A stale epoch's write frees nothing; a history that is not an extension starts a new epoch, whole.
    const quint64 epoch = first.epoch;
    // Removing the first stretch shifts everything after it, so no earlier start fits any more.
    ledger.history.erase(ledger.history.begin());
    const LedgerBytes rebuilt = encoder.encode(ledger);
    QVERIFY(rebuilt.epoch != epoch);
    QCOMPARE(rebuilt.omitted, 0);
    QCOMPARE(rebuilt.joined(), whole());
    QCOMPARE(encoder.written(epoch, first.stable), 0);
    // Still whole, as nothing of the new epoch has been reported written.
    QCOMPARE(encoder.encode(ledger).omitted, 0);
}

// A ledger read from a file: whatever start of its encoding the file holds byte for byte is left out and later
// copied from the file; the texts must still complete exactly that start.
void LedgerCodecTest::adoptedFileServesAsTheWrittenStart_data()
{
    QTest::addColumn<int>("changedAt"); // per mille of the file where a byte of whitespace is added; -1: none
    QTest::addColumn<bool>("anyAdopted");
    QTest::newRow("the encoder's own file") << -1 << true;
    // 500 per mille means halfway through the file, so a start before that point can still be
    // adopted.
    QTest::newRow("differs in the middle") << 500 << true;
    // The added space follows the first comma before a "start" key. The few bytes ahead of it do
    // agree, but the encoder is expected to adopt nothing from so short a match.
    QTest::newRow("differs at once") << 0 << false;
}

void LedgerCodecTest::adoptedFileServesAsTheWrittenStart()
{
    QFETCH(int, changedAt);
    QFETCH(bool, anyAdopted);
    Ledger ledger = generateLedger(8000, 17);
    QByteArray file = LedgerEncoder::encodeWhole(ledger);
    if (changedAt >= 0) {
        // Whitespace after the first comma at or past that point: the same ledger, other bytes.
        const qsizetype at = file.indexOf(",\"start\"", file.size() * changedAt / 1000);
        // The match begins at the comma, so at + 1 puts the space between two tokens, where JSON
        // allows it.
        file.insert(at + 1, ' ');
    }

    LedgerEncoder encoder;
    const qsizetype adopted = encoder.adopt(ledger, file);
    QCOMPARE(adopted > 0, anyAdopted);
    // The space lies at or past this point, so the adopted start must end before it. The case
    // without a change has no such point.
    if (changedAt > 0) QVERIFY(adopted <= file.size() * changedAt / 1000);
    // Adopted bytes must not be kept in memory as well; 256 KiB of slack is allowed beyond the
    // rest of the text.
    QVERIFY(encoder.cachedBytes() <= LedgerEncoder::encodeWhole(ledger).size() - adopted + 256 * 1024);

    ledger.sample(ledger.current->end + 9, 0, "App", "b");
    const LedgerBytes next = encoder.encode(ledger);
    QCOMPARE(next.epoch, encoder.epoch());
    // Exactly the adopted start is left out, no more and no less; if nothing was adopted, the text
    // stands alone.
    QCOMPARE(next.omitted, adopted);
    QCOMPARE(file.left(next.omitted) + next.joined(), LedgerEncoder::encodeWhole(ledger));
}

void LedgerCodecTest::bytesWithoutSpareCapacityAreReadToo()
{
    const QByteArray exact = QByteArray::fromRawData(validActivity.constData(), 0) + ledgerWith(validActivity);
    QByteArray squeezed = exact;
    // Gives back spare room behind the text, so the reader cannot count on extra capacity there.
    squeezed.squeeze();
    QVERIFY(readLedger(squeezed));
}

// The cases need no display, so a core application is enough.
QTEST_GUILESS_MAIN(LedgerCodecTest)
