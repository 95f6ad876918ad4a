/*
 * Exercises the recurring tasks of a Ledger: what addRecurringTask stores or refuses, and how
 * deleteTask and restoreLastTask move tasks between recurringTasks and deletedTasks. Each slot
 * starts from a new Ledger, so no state passes from one to the next. Both lists are optional, and
 * a new ledger has neither. The _data slots feed rows to the slots they are named after.
 */
#include "ledger/Ledger.h"

#include <QTest>

using namespace horavel;

namespace {

// An absent list and an empty one both give an empty result, so a test that must tell them apart
// has to look at the optional itself.
QStringList names(const std::optional<std::vector<RecurringTask>>& tasks)
{
    QStringList out;
    if (tasks)
        for (const RecurringTask& t : *tasks)
            out << t.name;
    return out;
}

} // namespace

// Makes the type known to QMetaType, which addColumn and QFETCH need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TaskListTest final : public QObject {
    Q_OBJECT

private slots:
    void addTrimsAndCuts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // "" means refused

        const QString a80 = QString(80, 'a');
        QTest::newRow("trimmed") << "  Write report  "
                                 << "Write report";
        QTest::newRow("line breaks and tabs trimmed") << "\n\tEmail\r\n"
                                                      << "Email";
        // These are a no-break space, an em space, an ideographic space and a line separator,
        // which a trim limited to ASCII would leave in place.
        QTest::newRow("Unicode spaces trimmed") << QString::fromUtf8("\u00A0\u2003Plan\u3000\u2028") << "Plan";
        QTest::newRow("only white space refused") << " \n \t "
                                                  << "";
        QTest::newRow("empty refused") << ""
                                       << "";
        QTest::newRow("100 characters keep the first 80") << QString(100, 'a') << a80;
        // 79 letters, a space and "tail" make 84 characters, and the first 80 end with the space.
        // The name is trimmed before the cut and not again after it.
        QTest::newRow("a cut right after a space keeps the space")
            << QString(79, 'a') + " tail" << QString(79, 'a') + " ";
        // Accented letters written with combining marks and emoji are one character each.
        const QString e = QString::fromUtf8("e\u0301");
        // Each accented letter is two QChars, so the 80 that are kept take up 160. A cut by
        // QString length would keep only 40 letters.
        QTest::newRow("combining marks count once") << e.repeated(85) << e.repeated(80);
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
        // One flag is two code points and four QChars, so 81 flags have a length of 324 and the
        // expected 80 a length of 320. Counting code points would keep only 40 flags.
        QTest::newRow("emoji count once") << flag.repeated(81) << flag.repeated(80);
    }

    void addTrimsAndCuts()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        Ledger ledger;
        const auto task = ledger.addRecurringTask(name, RepeatCadence::daily, std::nullopt);
        // A refused first task must leave recurringTasks unset, not create an empty list.
        if (stored.isEmpty()) {
            QVERIFY(!task);
            QVERIFY(!ledger.recurringTasks);
            return;
        }
        QVERIFY(task);
        QCOMPARE(task->name, stored);
        QCOMPARE(names(ledger.recurringTasks), QStringList{stored});
    }

    void projectRules_data()
    {
        QTest::addColumn<std::optional<QString>>("project");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("trimmed") << std::optional<QString>("  Acme  ") << std::optional<QString>("Acme");
        // A blank project is no reason to refuse the task, unlike a blank name: the task is added
        // and simply has no project.
        QTest::newRow("only spaces: none") << std::optional<QString>("   ") << std::optional<QString>();
        QTest::newRow("empty: none") << std::optional<QString>("") << std::optional<QString>();
        QTest::newRow("absent: none") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("70 characters keep the first 60")
            << std::optional<QString>(QString(70, 'p')) << std::optional<QString>(QString(60, 'p'));
    }

    void projectRules()
    {
        QFETCH(std::optional<QString>, project);
        QFETCH(std::optional<QString>, stored);
        Ledger ledger;
        const auto task = ledger.addRecurringTask("Task", RepeatCadence::weekly, project);
        QVERIFY(task);
        QCOMPARE(task->project, stored);
        QCOMPARE(task->cadence, RepeatCadence::weekly);
    }

    void namesClashIgnoringCaseOnly()
    {
        Ledger ledger;
        QVERIFY(ledger.addRecurringTask("  Write report  ", RepeatCadence::daily, std::nullopt));
        // Neither another cadence nor a project makes a name free again. The comparison is with
        // the stored, trimmed "Write report".
        QVERIFY(!ledger.addRecurringTask("write REPORT", RepeatCadence::weekly, QStringLiteral("Other")));
        QVERIFY(ledger.addRecurringTask(QString::fromUtf8("Caf\u00E9"), RepeatCadence::daily, std::nullopt));
        // Ignoring case has to reach beyond ASCII: U+00C9 is the capital form of U+00E9.
        QVERIFY(!ledger.addRecurringTask(QString::fromUtf8("CAF\u00C9"), RepeatCadence::daily, std::nullopt));
        QVERIFY2(ledger.addRecurringTask("Cafe", RepeatCadence::daily, std::nullopt), "accents are not ignored");
        QCOMPARE(names(ledger.recurringTasks), (QStringList{"Write report", QString::fromUtf8("Caf\u00E9"), "Cafe"}));
    }

    void deleteMovesToTheDeletedList()
    {
        Ledger ledger;
        const auto a = ledger.addRecurringTask("A", RepeatCadence::daily, std::nullopt);
        ledger.addRecurringTask("B", RepeatCadence::daily, std::nullopt);
        ledger.deleteTask(a->id);
        QCOMPARE(names(ledger.recurringTasks), QStringList{"B"});
        QCOMPARE(names(ledger.deletedTasks), QStringList{"A"});
        // Deleting the same id twice, or an id the ledger does not hold, must not add a second "A"
        // to the deleted tasks or touch "B".
        ledger.deleteTask(a->id);
        ledger.deleteTask(QUuid::createUuid());
        QCOMPARE(names(ledger.recurringTasks), QStringList{"B"});
        QCOMPARE(names(ledger.deletedTasks), QStringList{"A"});
        QCOMPARE(ledger.deletedTasks->front().id, a->id);
    }

    void deleteOnALedgerWithoutTasksChangesNothing()
    {
        Ledger ledger;
        // Looking for an unknown id must not create either list as a side effect.
        ledger.deleteTask(QUuid::createUuid());
        QVERIFY(!ledger.recurringTasks && !ledger.deletedTasks);
    }

    void restoreBringsBackTheMostRecentFirst()
    {
        Ledger ledger;
        QVERIFY(!ledger.restoreLastTask());
        const auto a = ledger.addRecurringTask("A", RepeatCadence::daily, QStringLiteral("P"));
        const auto b = ledger.addRecurringTask("B", RepeatCadence::weekly, std::nullopt);
        ledger.addRecurringTask("C", RepeatCadence::daily, std::nullopt);
        ledger.deleteTask(a->id);
        ledger.deleteTask(b->id);
        // Deleted tasks come back last in, first out: B was deleted after A, so it returns first.
        // A restored task goes to the end of the list, not to its old place, which gives C, B and
        // then C, B, A.
        QVERIFY(ledger.restoreLastTask());
        QCOMPARE(names(ledger.recurringTasks), (QStringList{"C", "B"}));
        QVERIFY(ledger.restoreLastTask());
        QCOMPARE(names(ledger.recurringTasks), (QStringList{"C", "B", "A"}));
        // The task returns with its own id and project, not as a new task that merely has the same
        // name.
        QCOMPARE(ledger.recurringTasks->back().id, a->id);
        QCOMPARE(ledger.recurringTasks->back().project, std::optional<QString>("P"));
        // After its last task is restored the list is present but empty, and a further restore has
        // to fail on that just as it did on the absent list above.
        QVERIFY(ledger.deletedTasks && ledger.deletedTasks->empty());
        QVERIFY(!ledger.restoreLastTask());
    }

    void restoreRefusesAClashAndBlocksOlderTasks()
    {
        Ledger ledger;
        const auto old = ledger.addRecurringTask("Email", RepeatCadence::daily, std::nullopt);
        ledger.deleteTask(old->id);
        // A deleted task does not hold on to its name, so "EMAIL" can be added while "Email" is
        // among the deleted tasks.
        const auto fresh = ledger.addRecurringTask("EMAIL", RepeatCadence::weekly, std::nullopt);
        QVERIFY(fresh);
        // Restoring "Email" would put two names that differ only in case side by side. The refusal
        // leaves both lists as they were, so the task is not lost.
        QVERIFY(!ledger.restoreLastTask());
        QCOMPARE(names(ledger.recurringTasks), QStringList{"EMAIL"});
        QCOMPARE(names(ledger.deletedTasks), QStringList{"Email"});

        // "EMAIL" is now the most recently deleted and "Email" lies below it. The first restore
        // brings "EMAIL" back, and the second meets the clash again, so "Email" stays deleted.
        ledger.deleteTask(fresh->id);
        QVERIFY(ledger.restoreLastTask());
        QCOMPARE(ledger.recurringTasks->back().id, fresh->id);
        QVERIFY(!ledger.restoreLastTask());
        QCOMPARE(names(ledger.deletedTasks), QStringList{"Email"});
    }
};

QTEST_GUILESS_MAIN(TaskListTest)
#include "TaskListTest.moc"
