// The workspace with computers sharing a folder: the reports pane's computer picker and merged reports, and the
// message line's word on the other computers. The other computer's record is written by the real publisher into a
// real temporary folder, and read by the real reader.
#include "PaneFixture.h"
#include "computers/ComputerSettings.h"
#include "computers/Computers.h"
#include "computers/Manifest.h"
#include "computers/Publisher.h"
#include "gui/GuiTest.h"
#include "promo/PalixPromoAppearance.h"
#include "reports/TimeTexts.h"
#include "workspace/ActivityListModel.h"
#include "workspace/HoursChart.h"
#include "workspace/HoursView.h"
#include "workspace/MetricTile.h"
#include "workspace/OtherComputersDialog.h"
#include "workspace/ReportList.h"
#include "workspace/ReportRowDelegate.h"
#include "workspace/ReportsPane.h"
#include "workspace/WorkspaceView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

using namespace horavel;
using namespace horavel::testing;

namespace {

// This computer ("Desk") and another one ("Laptop") whose record lies in a shared temporary folder.
//
// Desk: Editor 9:00–9:45, idle 9:45–9:50. Laptop: Terminal 9:30–9:55. Every computer together was active 9:00–9:55
// (55 minutes, not the 70 the two add up to), and never idle: Desk's idle time is Laptop's active time.
struct ComputersFixture : PaneFixture {
    static inline const QString laptopId = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTemporaryDir shared;
    std::unique_ptr<Computers> computers;

    ComputersFixture() { QSettings().clear(); }

    static Ledger desk()
    {
        Ledger l;
        l.history.push_back(stretch(on(9), on(9, 45), Kind::app, "Editor"));
        l.history.push_back(stretch(on(9, 45), on(9, 50), Kind::idle, "Idle"));
        return l;
    }
    static Ledger laptop()
    {
        Ledger l;
        l.history.push_back(stretch(on(9, 30), on(9, 55), Kind::app, "Terminal"));
        return l;
    }

    void publishLaptop()
    {
        Publisher publisher(shared.path(), laptopId, QStringLiteral("Laptop"), QStringLiteral("laptop-copy"), {});
        auto publication = publisher.prepare(laptop(), clock.now());
        QVERIFY(publication);
        QVERIFY(publication->carryOut().ok);
    }

    // Desk's tracker and computers, sharing the folder once the laptop's record is read when publish is true.
    Computers& startSharing(bool publish = true)
    {
        if (publish) publishLaptop();
        Tracker& t = startWith(desk());
        computers = std::make_unique<Computers>(false, t);
        computers->setName(QStringLiteral("Desk"));
        computers->setFolder(shared.path());
        if (publish) waitForComputers(2);
        return *computers;
    }
    void waitForComputers(std::size_t count) { QTRY_COMPARE(computers->list().size(), count); }

    QString manifestPath() const { return SharedFolder::manifestPath(shared.path(), laptopId); }
};

QStringList metrics(const ReportsPane& pane)
{
    QStringList values;
    for (const char* name : {"activeMetric", "idleMetric", "switchesMetric"})
        values << pane.findChild<MetricTile*>(name)->value();
    return values;
}

QStringList titles(ActivityListModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.row(i).title;
    return out;
}

QStringList rowTexts(const std::vector<ReportRow*>& rows)
{
    QStringList out;
    for (const ReportRow* row : rows)
        out << QStringList{row->text().title, row->text().detail, row->text().value}.join(" | ");
    return out;
}

QStringList pickerItems(const QComboBox* picker)
{
    QStringList out;
    for (int i = 0; i < picker->count(); ++i)
        out << picker->itemText(i);
    return out;
}

void choose(QComboBox* picker, const QString& text)
{
    const int index = picker->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    picker->setCurrentIndex(index);
}

} // namespace

class ComputersPaneTest final : public QObject {
    Q_OBJECT

private slots:
    void showsTheChosenComputersTime_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("metrics");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QStringList>("activity");
        QTest::addColumn<QStringList>("computerRows");

        // Overlapping active time counts once; idle time only where no computer was active.
        QTest::newRow("all computers") << "All computers" << QStringList{"55m 0s", "0s", "0"}
                                       << QStringList{"Editor", "Terminal"}
                                       << QStringList{"Idle \u00B7 Desk", "Terminal \u00B7 Laptop",
                                                      "Editor \u00B7 Desk"}
                                       << QStringList{"Desk | This computer | 45m 0s", "Laptop |  | 25m 0s"};
        QTest::newRow("the other computer") << "Laptop" << QStringList{"25m 0s", "0s", "0"} << QStringList{"Terminal"}
                                            << QStringList{"Terminal"} << QStringList{};
        // Exactly what the pane shows without sharing.
        QTest::newRow("this computer") << "This computer" << QStringList{"45m 0s", "5m 0s", "0"}
                                       << QStringList{"Editor"} << QStringList{"Idle", "Editor"} << QStringList{};
    }
    void showsTheChosenComputersTime()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, metrics);
        QFETCH(QStringList, apps);
        QFETCH(QStringList, activity);
        QFETCH(QStringList, computerRows);
        ComputersFixture f;
        Computers& computers = f.startSharing();
        ReportsPane pane(*f.tracker);
        pane.setClock(f.clock);
        pane.setComputers(&computers);
        pane.show();

        auto* picker = pane.findChild<QComboBox*>("computerPicker");
        QVERIFY(picker->isVisible());
        QCOMPARE(pickerItems(picker), (QStringList{"This computer", "All computers", "Laptop"}));
        QCOMPARE(picker->currentText(), QString("All computers")); // the default while sharing
        QCOMPARE(picker->accessibleName(), QString("Report computers"));
        choose(picker, choice);

        QCOMPARE(::metrics(pane), metrics);
        auto* hours = pane.findChild<HoursView*>("hoursView");
        QCOMPARE(rowTexts(hours->computerRows()), computerRows);
        QCOMPARE(hours->findChild<QLabel*>("timeByComputerHeading")->isVisibleTo(hours), !computerRows.isEmpty());
        QCOMPARE(rowTexts(hours->taskRows()).size(), qsizetype(1)); // general tracking, across computers
        // The chart shows the same merged time as the tiles.
        Duration charted[2] = {0, 0};
        for (const Bin& bin : hours->chart()->bins()) {
            charted[0] += bin.active;
            charted[1] += bin.idle;
        }
        QCOMPARE((QStringList{duration(charted[0]), duration(charted[1])}), metrics.mid(0, 2));
        pane.setTab(WorkspaceTab::apps);
        QCOMPARE(titles(pane.findChild<ReportList*>("appsList")->model()), apps);
        pane.setTab(WorkspaceTab::activity);
        QCOMPARE(titles(pane.findChild<ReportList*>("activityList")->model()), activity);

        // The export writes what is shown: this computer's CSV as ever, the others' with a column naming each
        // row's computer.
        const QString target = f.home.filePath("out.csv");
        f.files.answer = target;
        pane.findChild<QPushButton*>("exportButton")->click();
        QCOMPARE(f.tracker->message(), QString("Activity report exported."));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(written.readAll());
        const QStringList lines = csv.split("\r\n", Qt::SkipEmptyParts);
        if (choice == "This computer") {
            QCOMPARE(csv, f.tracker->report(pane.range()).csv());
        } else {
            QCOMPARE(lines.first(), MergedReport::csvHeader());
            QCOMPARE(lines.size(), activity.size() + 1);
            for (const QString& title : activity) {
                const QString computer = title.contains("\u00B7") ? title.section(" \u00B7 ", 1) : "Laptop";
                const QString app = title.section(" \u00B7 ", 0, 0);
                QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                     [&](const QString& l) {
                                         return l.contains("\"" + app + "\"") && l.endsWith(",\"" + computer + "\"");
                                     }),
                         qPrintable(csv));
            }
        }
    }

    // While recording, the pane adds each second to the report it last built, for every computer and for this
    // computer alone (chosen, or with no computers given): what it shows is what a pane built anew at that moment
    // shows, also while the other computer's clock runs ahead of this one (its stretch meets the added time), across
    // a switch of application and on each tab that follows.
    void recordingSecondsShowWhatANewReportShows_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("computer"); // empty: no computers given to the pane
        for (const QString& computer : {ReportsPane::allComputersKey, ReportsPane::thisComputerKey, QString()}) {
            const QByteArray who = computer.isEmpty() ? "no computers" : computer.toUtf8();
            QTest::addRow("hours, all time, %s", who.constData())
                << int(WorkspaceTab::hours) << int(Period::all) << computer;
            QTest::addRow("apps, all time, %s", who.constData())
                << int(WorkspaceTab::apps) << int(Period::all) << computer;
            QTest::addRow("hours, day, %s", who.constData())
                << int(WorkspaceTab::hours) << int(Period::day) << computer;
        }
    }

    void recordingSecondsShowWhatANewReportShows()
    {
        QFETCH(int, tab);
        QFETCH(int, period);
        QFETCH(QString, computer);
        ComputersFixture f;
        // The laptop's clock runs ahead: its last stretch ends 8 s after this computer begins to record.
        Ledger laptop = ComputersFixture::laptop();
        laptop.history.push_back(ComputersFixture::stretch(f.clock.now() - 120, f.clock.now() + 8, Kind::app, "Mail"));
        Publisher publisher(f.shared.path(), ComputersFixture::laptopId, QStringLiteral("Laptop"),
                            QStringLiteral("laptop-copy"), {});
        auto publication = publisher.prepare(laptop, f.clock.now());
        QVERIFY(publication);
        QVERIFY(publication->carryOut().ok);
        Computers& computers = f.startSharing(false);
        f.waitForComputers(2);
        const auto open = [&](ReportsPane& pane) {
            pane.setClock(f.clock);
            if (!computer.isEmpty()) {
                pane.setComputers(&computers);
                pane.setComputer(computer);
            }
            pane.setTab(WorkspaceTab(tab));
            pane.setPeriod(Period(period));
            pane.show();
        };
        // Everything the tab shows, as text.
        const auto shown = [](const ReportsPane& pane) {
            QStringList out = ::metrics(pane);
            const auto* hours = pane.findChild<HoursView*>("hoursView");
            out << rowTexts(hours->computerRows()) << rowTexts(hours->taskRows());
            for (const Bin& bin : hours->chart()->bins())
                out << QStringLiteral("%1 %2 %3").arg(bin.start).arg(bin.active, 0, 'f', 3).arg(bin.idle, 0, 'f', 3);
            const ActivityListModel& apps = pane.findChild<ReportList*>("appsList")->model();
            for (int i = 0; i < apps.rowCount(); ++i)
                out << apps.row(i).title + " | " + apps.row(i).value;
            return out;
        };
        ReportsPane pane(*f.tracker);
        open(pane);
        f.machine.bringToFront("Editor");
        f.tracker->toggle();
        for (int second = 1; second <= 14; ++second) {
            f.clock.advance(1.25);
            if (second == 10) f.machine.bringToFront("Terminal");
            f.tracker->tick();
            ReportsPane anew(*f.tracker);
            open(anew);
            QCOMPARE(shown(pane), shown(anew));
        }
        f.tracker->stop();
    }

    void pickerFollowsSharing()
    {
        ComputersFixture f;
        Computers& computers = f.startSharing(false);
        computers.setFolder(QString());
        ReportsPane pane(*f.tracker);
        pane.setClock(f.clock);
        pane.setComputers(&computers);
        pane.show();
        auto* picker = pane.findChild<QComboBox*>("computerPicker");

        // Not sharing: no picker, this computer's time.
        QVERIFY(!picker->isVisible());
        QCOMPARE(pane.computer(), ReportsPane::thisComputerKey);
        QCOMPARE(metrics(pane), (QStringList{"45m 0s", "5m 0s", "0"}));

        // Sharing, no other computer yet: every computer's time is this one's.
        computers.setFolder(f.shared.path());
        QVERIFY(picker->isVisible());
        QCOMPARE(pickerItems(picker), (QStringList{"This computer", "All computers"}));
        QCOMPARE(picker->currentText(), QString("All computers"));
        QCOMPARE(metrics(pane), (QStringList{"45m 0s", "5m 0s", "0"}));

        // The laptop's record arrives while the pane is shown: the next reading brings it in.
        f.publishLaptop();
        computers.readPeers();
        QTRY_COMPARE(metrics(pane), (QStringList{"55m 0s", "0s", "0"}));
        QCOMPARE(pickerItems(picker), (QStringList{"This computer", "All computers", "Laptop"}));

        // A choice of the laptop falls back to every computer once the laptop is gone.
        choose(picker, "Laptop");
        QCOMPARE(metrics(pane), (QStringList{"25m 0s", "0s", "0"}));
        QVERIFY(QDir(SharedFolder::computerFolder(f.shared.path(), ComputersFixture::laptopId)).removeRecursively());
        computers.readPeers();
        QTRY_COMPARE(pickerItems(picker), (QStringList{"This computer", "All computers"}));
        QCOMPARE(picker->currentText(), QString("All computers"));
        QCOMPARE(metrics(pane), (QStringList{"45m 0s", "5m 0s", "0"}));

        // Sharing stops: the picker goes, and so does everything but this computer's time.
        computers.setFolder(QString());
        QVERIFY(!picker->isVisible());
        QCOMPARE(pane.computer(), ReportsPane::thisComputerKey);
    }

    void hiddenPaneLetsGoOfTheOtherComputers()
    {
        // The activity list of every computer refers to the laptop's record; once hidden, the pane holds none of it,
        // and readings while hidden build nothing.
        ComputersFixture f;
        Computers& computers = f.startSharing();
        ReportsPane pane(*f.tracker);
        pane.setClock(f.clock);
        pane.setComputers(&computers);
        pane.setTab(WorkspaceTab::activity);
        pane.show();
        ActivityListModel& model = pane.findChild<ReportList*>("activityList")->model();
        QCOMPARE(model.rowCount(), 3);
        const std::weak_ptr<const PeerRecord> record = computers.peers().computers.front();
        pane.hide();
        QCOMPARE(model.rowCount(), 0);
        computers.setFolder(QString()); // drops the computers' own copy
        QTRY_VERIFY(record.expired());  // a reading under way lets go once its answer is dropped
        pane.show();
        QCOMPARE(titles(model), (QStringList{"Idle", "Editor"}));
    }

    void messageLineTellsTheComputersProblems_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("offersNewComputer");
        QTest::newRow("cut manifest") << "cut"
                                      << "Couldn\u2019t read the newest record of Laptop (" << false;
        QTest::newRow("copied home folder") << "duplicate"
                                            << "Another copy of Horavel publishes as this computer" << true;
    }
    void messageLineTellsTheComputersProblems()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, problem);
        QFETCH(bool, offersNewComputer);
        ComputersFixture f;
        Computers& computers = f.startSharing();
        Tracker& tracker = *f.tracker;
        PalixPromoAppearance promo;
        WorkspaceView view(tracker, f.clock, promo, [] {});
        view.setComputers(&computers);
        view.resize(860, 600);
        view.show();
        auto* message = view.findChild<QLabel*>("messageLine");
        auto* makeNew = view.findChild<QPushButton*>("makeNewComputer");
        QVERIFY(!message->isVisible());
        QVERIFY(!makeNew->isVisible());

        // The tracker's own word comes first.
        tracker.toggle(std::nullopt);
        f.at(10);
        tracker.stop();
        const QString own = tracker.message();
        QVERIFY(!own.isEmpty());

        if (trouble == "cut") {
            // A sync tool left the manifest half written.
            QFile manifest(f.manifestPath());
            QVERIFY(manifest.open(QIODevice::ReadWrite));
            QVERIFY(manifest.resize(manifest.size() / 2));
            manifest.close();
            computers.readPeers();
        } else {
            // Another copy (a copied home folder) takes over this computer's record, as the next run of this one
            // would, while sharing is off here; this one's publications of the session just stopped may still be
            // under way.
            const QString id = computers.thisComputer().id;
            computers.setFolder(QString());
            Publisher other(f.shared.path(), id, QStringLiteral("Desk copy"), QStringLiteral("other-copy"),
                            ComputerSettings::load(false).nonce);
            auto publication = other.prepare(ComputersFixture::laptop(), f.clock.now());
            QVERIFY(publication);
            QVERIFY(publication->carryOut().ok);
            computers.setFolder(f.shared.path());
        }
        QTRY_VERIFY2(message->isVisible() && message->text().contains(problem), qPrintable(message->text()));
        QVERIFY2(message->text().startsWith(own + " "), qPrintable(message->text()));
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(255, 69, 58));
        QCOMPARE(makeNew->isVisible(), offersNewComputer);
        QCOMPARE(makeNew->text(), QString("Make this a new computer"));

        if (offersNewComputer) {
            const QString before = computers.thisComputer().id;
            makeNew->click();
            QVERIFY(computers.thisComputer().id != before);
            QVERIFY(!computers.duplicate());
            QTRY_VERIFY(!makeNew->isVisible());
            QTRY_VERIFY(!message->text().contains(problem));
        }
    }

    void screenshotOfEveryComputer()
    {
        // A picture for a person to look at, when HORAVEL_SCREENSHOTS names a folder.
        const QString folder = qEnvironmentVariable("HORAVEL_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("HORAVEL_SCREENSHOTS names no folder");
        QVERIFY(QDir().mkpath(folder));
        ComputersFixture f;
        Computers& computers = f.startSharing();
        ReportsPane pane(*f.tracker);
        pane.setClock(f.clock);
        pane.setComputers(&computers);
        pane.setPeriod(Period::day);
        pane.resize(820, 540);
        pane.show();
        QTest::qWait(50);
        QVERIFY(pane.grab().save(folder + "/hours-all-computers.png"));
        pane.setTab(WorkspaceTab::activity);
        QTest::qWait(50);
        QVERIFY(pane.grab().save(folder + "/activity-all-computers.png"));
        pane.setTab(WorkspaceTab::hours);
        pane.resize(820, 720);
        QTest::qWait(50);
        QVERIFY(pane.grab().save(folder + "/hours-all-computers-tall.png"));

        OtherComputersDialog dialog(computers);
        dialog.start();
        QTest::qWait(50);
        QVERIFY(dialog.grab().save(folder + "/other-computers.png"));

        // The message line with another computer's problem, on the reports of every computer.
        PalixPromoAppearance promo;
        WorkspaceView view(*f.tracker, f.clock, promo, [] {});
        view.setComputers(&computers);
        view.setTab(WorkspaceTab::hours);
        view.resize(860, 600);
        view.show();
        QFile manifest(f.manifestPath());
        QVERIFY(manifest.open(QIODevice::ReadWrite));
        QVERIFY(manifest.resize(manifest.size() / 2));
        manifest.close();
        computers.readPeers();
        QTRY_VERIFY(!computers.problems().isEmpty());
        QTest::qWait(50);
        QVERIFY(view.grab().save(folder + "/workspace-computer-problem.png"));
    }
};

HORAVEL_GUI_TEST_MAIN(ComputersPaneTest)
#include "ComputersPaneTest.moc"
