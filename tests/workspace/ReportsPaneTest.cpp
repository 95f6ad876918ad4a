/*
 * Checks the reports pane from the outside: it presses the pane's buttons, picker, search field
 * and rows, and reads back labels, metrics, list models and accessible interfaces. A test prepares
 * a ledger, starts a tracker on it through PaneFixture, gives the pane the fake clock and then
 * shows it; from there the pane follows the tracker by itself. The clock goes in before the period
 * is chosen, as the date range is reckoned from it. The helpers at the top reach the pane's
 * widgets by object name, which ties the tests to those names. Two tests go on to read the CSV
 * file an export writes.
 */
#include "workspace/ReportsPane.h"
#include "PaneFixture.h"
#include "platform/FilePicker.h"
#include "workspace/ActivityListModel.h"
#include "workspace/AppIcons.h"
#include "workspace/MetricTile.h"
#include "workspace/Palette.h"
#include "workspace/PaneKit.h"
#include "workspace/ReportList.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace horavel;
using namespace horavel::testing;

namespace {

// The label has to exist: findChild gives null for an unknown name, and the result is used at
// once.
QString textOf(const QWidget& pane, const char* name)
{
    return pane.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// Also false when a parent widget is disabled, since Qt passes that state down to the children.
bool enabled(const QWidget& pane, const char* name)
{
    return pane.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled();
}

// Chooses by the text the user reads. The combo box reports a change only when the index differs,
// so choosing the period already shown does nothing. A failed QVERIFY leaves this helper, not the
// test that called it.
void choose(ReportsPane& pane, const QString& period)
{
    auto* picker = pane.findChild<QComboBox*>("periodPicker");
    const int index = picker->findText(period);
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
}

// Qt ignores click() on a disabled button, so a step that is not allowed shows up as an unchanged
// range and not as an error.
void click(ReportsPane& pane, const char* name)
{
    pane.findChild<QToolButton*>(QString::fromLatin1(name))->click();
}

// The order is active, idle, switches, and the expected lists in the tests rely on it.
QStringList metrics(const ReportsPane& pane)
{
    QStringList values;
    for (const char* name : {"activeMetric", "idleMetric", "switchesMetric"})
        values << pane.findChild<MetricTile*>(name)->value();
    return values;
}

ReportList* list(const ReportsPane& pane, const char* name)
{
    return pane.findChild<ReportList*>(QString::fromLatin1(name));
}

// Searches the whole tree under the widget but takes only what would be visible inside it, so the
// empty messages of tabs in the background do not count. With none showing the result is an empty
// string.
QString emptyTextOf(const QWidget* w)
{
    for (auto* empty : w->findChildren<pane::EmptyState*>())
        if (empty->isVisibleTo(w)) return empty->title();
    return {};
}

// Sets what stretch() leaves open: the task, where nullopt stands for none, and the switch mark,
// which adds "App switch" to the row and one to the switches metric.
Activity tagged(Activity a, std::optional<QString> task, bool switched)
{
    a.task = std::move(task);
    a.switched = switched;
    return a;
}

} // namespace

class ReportsPaneTest final : public QObject {
    Q_OBJECT

private slots:
    // Neither tab nor period is set here, so this pins down what the pane starts with. Going back
    // is allowed even with an empty ledger; going forward is not, as the week shown already
    // contains now.
    void opensOnTheCurrentWeek()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.show();

        QCOMPARE(pane.period(), Period::week);
        QCOMPARE(pane.tab(), WorkspaceTab::hours);
        QCOMPARE(textOf(pane, "reportsTitle"), QString("Hours"));
        // The title is a plain label on screen, so its role is what lets a screen reader find it
        // as a heading.
        QCOMPARE(QAccessible::queryAccessibleInterface(pane.findChild<QLabel*>("reportsTitle"))->role(),
                 QAccessible::Heading);
        QCOMPARE(pane.findChild<QComboBox*>("periodPicker")->currentText(), QString("Week"));
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024 \u2013 Jan 7, 2024"));
        QVERIFY(enabled(pane, "previousPeriodButton"));
        QVERIFY(!enabled(pane, "nextPeriodButton"));
        QCOMPARE(pane.findChild<QWidget*>("previousPeriodButton")->accessibleName(), QString("Previous period"));
        QCOMPARE(pane.findChild<QWidget*>("nextPeriodButton")->accessibleName(), QString("Next period"));
        QCOMPARE(pane.findChild<QWidget*>("periodPicker")->accessibleName(), QString("Report period"));
        QCOMPARE(pane.findChild<QPushButton*>("exportButton")->text(), QString("Export CSV\u2026"));
        QCOMPARE(pane.findChild<QPushButton*>("exportButton")->toolTip(),
                 QString("Export the activity rows in the selected date range"));
        QCOMPARE(textOf(pane, "footnote"),
                 QString("Active counts tracked time outside idle, pauses, and sleep. Idle starts after 5m 0s."));
    }

    void periodChosenThroughItsListItem()
    {
        // A screen reader chooses from the closed list: the item's toggle selects it, and that chooses the period.
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.show();
        auto* picker = pane.findChild<QComboBox*>("periodPicker");
        // The first accessible child of the closed combo box is its list of items, reachable
        // without opening the popup.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picker)->child(0);
        QVERIFY(list);
        QAccessibleInterface* month = nullptr;
        for (int i = 0; i < list->childCount() && !month; ++i)
            if (list->child(i)->text(QAccessible::Name) == "Month") month = list->child(i);
        QVERIFY(month && month->actionInterface());
        month->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // Three places must follow the one toggle: the pane's period, the text in the picker and
        // the range label.
        QCOMPARE(pane.period(), Period::month);
        QCOMPARE(picker->currentText(), QString("Month"));
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024 \u2013 Jan 31, 2024"));
        // Labelled for assistive technology, which on Linux names a combo box by its value.
        const auto labels = QAccessible::queryAccessibleInterface(picker)->relations(QAccessible::Label);
        // A relation is a pair of the related interface and its kind, so first is the label
        // itself.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), QString("Report period"));
    }

    // Steps over the turn of the year in both directions, first by weeks and then by days. The
    // forward button is on only while the range lies before the current one.
    void stepsBackAndForth()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.show();

        click(pane, "previousPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Dec 25, 2023 \u2013 Dec 31, 2023"));
        QVERIFY(enabled(pane, "nextPeriodButton"));
        click(pane, "nextPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024 \u2013 Jan 7, 2024"));
        QVERIFY(!enabled(pane, "nextPeriodButton"));

        // Choosing Day opens January 1, the clock's day, and one step back from there is already
        // in 2023.
        choose(pane, "Day");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024"));
        click(pane, "previousPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Dec 31, 2023"));

        choose(pane, "All time");
        QCOMPARE(textOf(pane, "rangeLabel"),
                 QString("All recorded dates \u00B7 Chart shows up to the latest 24 months"));
        // All time has no neighbours, so both buttons are off.
        QVERIFY(!enabled(pane, "previousPeriodButton"));
        QVERIFY(!enabled(pane, "nextPeriodButton"));
    }

    // Five weeks back from January 1 is November 27. Choosing another period must drop that
    // position and open on now, or Month would show November.
    void choosingAPeriodOpensItOnNow()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.show();

        click(pane, "previousPeriodButton");
        click(pane, "previousPeriodButton");
        click(pane, "previousPeriodButton");
        click(pane, "previousPeriodButton");
        click(pane, "previousPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Nov 27, 2023 \u2013 Dec 3, 2023"));
        // The clock moves on before the choice, which shows that now is read when the period is
        // chosen and not when the pane was made: the anchor is 11:00, not 10:00.
        f.clock.advance(3600);
        choose(pane, "Month");
        QCOMPARE(pane.anchor(), PaneFixture::t0 + 3600);
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024 \u2013 Jan 31, 2024"));
        QVERIFY(!enabled(pane, "nextPeriodButton"));
    }

    // February has no 31st, so a step that kept the day number would spill over into March and
    // show the same month again. The second step checks that January follows from February just as
    // well.
    void aMonthBackFromTheThirtyFirstIsTheMonthBefore()
    {
        PaneFixture f;
        // Day 90 after January 1 is March 31 in a leap year: 31 + 29 days reach March 1, and 30
        // more the 31st.
        f.clock.set(PaneFixture::on(12, 0, 90)); // 2024-03-31
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setPeriod(Period::month);
        pane.show();

        QCOMPARE(textOf(pane, "rangeLabel"), QString("Mar 1, 2024 \u2013 Mar 31, 2024"));
        click(pane, "previousPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Feb 1, 2024 \u2013 Feb 29, 2024"));
        click(pane, "previousPeriodButton");
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Jan 1, 2024 \u2013 Jan 31, 2024"));
    }

    // The expected text is that of the tab shown, which also tells whether the right page is in
    // front.
    void emptyPeriodSaysSoOnEveryTab_data()
    {
        QTest::addColumn<WorkspaceTab>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("emptyText");
        QTest::newRow("hours") << WorkspaceTab::hours << "Hours"
                               << "No hours in this period";
        QTest::newRow("apps") << WorkspaceTab::apps << "App usage"
                              << "No app usage in this period";
        QTest::newRow("activity") << WorkspaceTab::activity << "Activity"
                                  << "No recorded activity in this period";
    }
    void emptyPeriodSaysSoOnEveryTab()
    {
        QFETCH(WorkspaceTab, tab);
        QFETCH(QString, title);
        QFETCH(QString, emptyText);
        PaneFixture f;
        Ledger l;
        // Seven days back is Monday, December 25, so the ledger is not empty and only the week on
        // screen is.
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9, 0, -7), PaneFixture::on(10, 0, -7)));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(tab);
        pane.show();

        QCOMPARE(textOf(pane, "reportsTitle"), title);
        QCOMPARE(metrics(pane), (QStringList{"0s", "0s", "0"}));
        // With no rows in the range there is nothing to export.
        QVERIFY(!enabled(pane, "exportButton"));
        // The parent of the hours view holds the other tabs' pages as well, so the same search
        // serves all three tabs.
        QCOMPARE(emptyTextOf(pane.findChild<QWidget*>("hoursView")->parentWidget()), emptyText);

        // The week before holds the stretch.
        click(pane, "previousPeriodButton");
        QCOMPARE(metrics(pane), (QStringList{"1h 0m", "0s", "0"}));
        QVERIFY(enabled(pane, "exportButton"));
        // Once there is data, none of the tabs may leave its message standing.
        QCOMPARE(emptyTextOf(pane.findChild<QWidget*>("hoursView")->parentWidget()), QString());
    }

    // Longest first: Mail has 66 minutes. Alpha and beta tie at 2 minutes and come by name,
    // although beta was recorded first. The 10 idle minutes have no row but do appear in the
    // metrics, and the active total is 2 + 2 + 66 minutes, or 1h 10m.
    void appsListTheirTime()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(8, 2), Kind::app, "beta"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 2), PaneFixture::on(8, 4), Kind::app, "Alpha"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 4), PaneFixture::on(9, 10), Kind::app, "Mail"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9, 10), PaneFixture::on(9, 20), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::apps);
        pane.show();

        ActivityListModel& model = list(pane, "appsList")->model();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.row(0).title, QString("Mail"));
        QCOMPARE(model.row(0).value, QString("1h 6m"));
        QCOMPARE(model.row(0).detail, QString());
        QCOMPARE(model.row(1).title, QString("Alpha"));
        QCOMPARE(model.row(2).title, QString("beta"));
        // App rows have no detail, so the spoken text goes straight from the title to the value,
        // with no empty part between the commas.
        QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QString("Alpha, 2m 0s"));
        QCOMPARE(metrics(pane), (QStringList{"1h 10m", "10m 0s", "0"}));
    }

    // Titles are expected newest first. The list's accessible name tells the outcome, with the
    // trimmed search and the number of matches out of the four rows, and is plain "Activity" when
    // nothing is searched.
    void activitySearchKeepsTheMatchingRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("listName");
        QTest::newRow("none: every row") << "" << QStringList{"Idle", "Web", "Mail", "\u00C9diteur"} << "Activity";
        QTest::newRow("task, other case")
            << "INBOX" << QStringList{"Mail"} << "Activity matching \u201CINBOX\u201D: 1 of 4";
        QTest::newRow("project") << "client" << QStringList{"Web"} << "Activity matching \u201Cclient\u201D: 1 of 4";
        // A small accented letter has to find the capital one, so ignoring case must reach beyond
        // ASCII.
        QTest::newRow("application, folded accent")
            << "\u00E9dit" << QStringList{"\u00C9diteur"} << "Activity matching \u201C\u00E9dit\u201D: 1 of 4";
        // One letter matches through different fields: Idle and Mail by their names, Web by its
        // project, Client.
        QTest::newRow("any of the three")
            << "L" << QStringList{"Idle", "Web", "Mail"} << "Activity matching \u201CL\u201D: 3 of 4";
        QTest::newRow("surrounding spaces")
            << "  web " << QStringList{"Web"} << "Activity matching \u201Cweb\u201D: 1 of 4";
        QTest::newRow("nothing matches") << "zebra" << QStringList{} << "Activity matching \u201Czebra\u201D: 0 of 4";
    }

    // Four stretches, each matching in its own way: Mail has a task, Web has a project, and the
    // other two have only a name. The search is typed into the field, and the list is read right
    // after it.
    void activitySearchKeepsTheMatchingRows()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        QFETCH(QString, listName);
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9), Kind::app, "\u00C9diteur"));
        l.history.push_back(tagged(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 5), Kind::app, "Mail"),
                                   "Inbox zero", true));
        Activity web = PaneFixture::stretch(PaneFixture::on(9, 5), PaneFixture::on(9, 7), Kind::app, "Web");
        web.project = "Client";
        l.history.push_back(web);
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9, 7), PaneFixture::on(9, 30), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::activity);
        pane.show();

        auto* field = pane.findChild<QLineEdit*>("activitySearch");
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->accessibleName(), QString("Search activity"));
        // As typing (or a paste) does: the edit narrows the list at once.
        field->insert(search);
        ReportList* shown = list(pane, "activityList");
        // Read from the model rather than the screen, so rows scrolled out of sight would count
        // too.
        QStringList listed;
        for (int i = 0; i < shown->model().rowCount(); ++i)
            listed << shown->model().row(i).title;
        QCOMPARE(listed, titles);
        QCOMPARE(shown->view()->accessibleName(), listName);
        QCOMPARE(shown->showsEmptyState(), titles.isEmpty());
        // The message quotes the search without its outer spaces, and it has to be empty while
        // rows are listed.
        QCOMPARE(shown->emptyDetail(),
                 titles.isEmpty() ? QString("Nothing matches \u201C%1\u201D.").arg(search.trimmed()) : QString());
        // The metrics stay the period's.
        QCOMPARE(metrics(pane), (QStringList{"1h 7m", "23m 0s", "1"}));

        // Cleared: every row again.
        field->clear();
        // Clearing has to bring back the plain name and drop the message along with restoring the
        // rows.
        QCOMPARE(shown->model().rowCount(), 4);
        QCOMPARE(shown->view()->accessibleName(), QString("Activity"));
        QCOMPARE(shown->emptyDetail(), QString());
    }

    void appRowOpensItsActivity_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("Enter") << true;
    }

    // Activating an app's row leads to the activity tab with that app's name in the search field.
    // Mouse and Enter must end in the same state.
    void appRowOpensItsActivity()
    {
        QFETCH(bool, byKey);
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(8, 20), Kind::app, "Mail"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 20), PaneFixture::on(9), Kind::app, "Web"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 10), Kind::app, "Mail"));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::apps);
        pane.resize(800, 600);
        pane.show();
        // Created after setTab, so the tab chosen by the test itself is not counted.
        QSignalSpy requested(&pane, &ReportsPane::tabRequested);

        QListView* apps = list(pane, "appsList")->view();
        // Web has 40 minutes and Mail 20 + 10, so Mail is the second row.
        const QModelIndex mail = apps->model()->index(1, 0);
        QCOMPARE(mail.data().toString(), QString("Mail"));
        if (byKey) {
            apps->setFocus();
            apps->setCurrentIndex(mail);
            QTest::keyClick(apps, Qt::Key_Return);
        } else {
            // Item views take mouse input on their viewport, and visualRect is given in its
            // coordinates.
            QTest::mouseClick(apps->viewport(), Qt::LeftButton, {}, apps->visualRect(mail).center());
        }

        QCOMPARE(pane.tab(), WorkspaceTab::activity);
        // The last request is the one that matters; earlier ones are allowed.
        QVERIFY(requested.count() >= 1);
        QCOMPARE(requested.last().at(0).value<WorkspaceTab>(), WorkspaceTab::activity);
        QCOMPARE(pane.findChild<QLineEdit*>("activitySearch")->text(), QString("Mail"));
        ActivityListModel& model = list(pane, "activityList")->model();
        // Both Mail stretches are listed one by one, where the apps tab had added them into one
        // row.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.row(0).title, QString("Mail"));
        QCOMPARE(model.row(1).title, QString("Mail"));
    }

    // Follows an app's icon from its desktop entry to the painted row, and its share of active
    // time from the model to the length of the bar.
    void appsShowTheirIconAndShare()
    {
        PaneFixture f;
        // The desktop entries of this test alone: one with an icon file, one naming an icon no theme has.
        QTemporaryDir system;
        // Points the system-wide lookup at an empty folder, so the programs installed on the
        // machine cannot supply an icon.
        qputenv("XDG_DATA_DIRS", system.path().toUtf8());
        const QDir applications(f.dataHome() + "/applications");
        QVERIFY(QDir().mkpath(applications.path()));
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(applications.filePath("mail.png")));
        // The id has to match the activity's appID, which stretch() makes from the name in lower
        // case: "Mail" is looked up as mail.desktop. The file is closed, and so fully written,
        // when the lambda returns.
        const auto entry = [&](const QString& id, const QString& icon) {
            QFile file(applications.filePath(id + ".desktop"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(("[Desktop Entry]\nType=Application\nName=" + id + "\nIcon=" + icon + "\n").toUtf8());
        };
        entry("mail", applications.filePath("mail.png"));
        entry("web", "no-theme-has-this-icon");

        // 30, 20 and 10 minutes give shares of 1/2, 1/3 and 1/6 of the active hour. No entry is
        // written for Notes.
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(8, 30), Kind::app, "Mail"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 30), PaneFixture::on(8, 50), Kind::app, "Web"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 50), PaneFixture::on(9), Kind::app, "Notes"));
        // Idle time is no part of the shares.
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 30), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::apps);
        pane.resize(800, 600);
        pane.show();

        ActivityListModel& model = list(pane, "appsList")->model();
        QCOMPARE(model.rowCount(), 3);
        const auto icon = [&](int row) { return model.data(model.index(row), Qt::DecorationRole).value<QIcon>(); };
        // The middle of a 20-pixel icon, well away from edges that scaling could blur.
        QCOMPARE(icon(0).pixmap(20).toImage().pixelColor(10, 10), QColor(Qt::red));
        // An icon the theme lacks and an application without an entry: the placeholder.
        QCOMPARE(icon(1).cacheKey(), AppIcons::placeholder().cacheKey());
        // Equal cache keys mean the very same icon, not just one that looks alike.
        QCOMPARE(icon(2).cacheKey(), AppIcons::placeholder().cacheKey());
        const auto share = [&](int row) {
            return model.data(model.index(row), ActivityListModel::ShareRole).toDouble();
        };
        // 30 of 60 minutes. Were the idle half hour counted in, this would be 1/3.
        QCOMPARE(share(0), 0.5);
        QCOMPARE(share(2), 1.0 / 6);
        QCOMPARE(model.data(model.index(1), Qt::AccessibleDescriptionRole).toString(), QString("33 % of active time"));
        QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QString("Web, 20m 0s"));

        // Painted: the icon before the name, and each bar as long as its share.
        QListView* view = list(pane, "appsList")->view();
        const QImage shot = view->viewport()->grab().toImage();
        QVERIFY(!shot.isNull());
        std::vector<int> filled;
        // Counts the accent-coloured pixels on one line near the bottom of each row, which gives
        // the length of its bar. The first row is also sampled 23 pixels in from the left, where
        // its red icon must be.
        for (int row = 0; row < 3; ++row) {
            const QRect r = view->visualRect(model.index(row));
            int accent = 0;
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixelColor(x, r.bottom() - 5) == Palette::accent) ++accent;
            filled.push_back(accent);
            if (row == 0) QCOMPARE(shot.pixelColor(r.left() + 13 + 10, r.center().y()), QColor(Qt::red));
        }
        // Rows without any bar would give 0, 0 and 0 and pass both ratio checks below, so the
        // longest bar must be clearly there first.
        QVERIFY2(filled[0] > 100, qPrintable(QString::number(filled[0])));
        // Shares of 1/2 and 1/3 mean lengths of 3 to 2, for instance 300 and 200 pixels, which
        // makes both products 600. The 4 pixels allow for rounding.
        QVERIFY(std::abs(filled[0] * 2 - filled[1] * 3) <= 4);
        QVERIFY(std::abs(filled[0] - filled[2] * 3) <= 4);
    }

    // Newest first, each row with its start, then its task and the switch note where it has them.
    // The editor stretch from 23:30 to 0:45 is listed at 12:00 AM with 45 minutes, so the day's
    // active time is 45 + 5 + 2 = 52 minutes.
    void activityRowsTellWhenAndWhat()
    {
        PaneFixture f;
        Ledger l;
        // Began the evening before the day shown: listed from midnight, with only its part inside the day.
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(23, 30, -1), PaneFixture::on(0, 45)));
        l.history.push_back(tagged(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 5), Kind::app, "Mail"),
                                   "Inbox zero", true));
        l.history.push_back(tagged(PaneFixture::stretch(PaneFixture::on(9, 5), PaneFixture::on(9, 7), Kind::app, "Web"),
                                   std::nullopt, true));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9, 7), PaneFixture::on(9, 30), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::activity);
        pane.setPeriod(Period::day);
        pane.show();

        ActivityListModel& model = list(pane, "activityList")->model();
        QCOMPARE(model.rowCount(), 4);
        // Puts a row's three texts in one list, so that a failed comparison covers the whole row
        // at once.
        const auto row = [&](int i) {
            const ReportRowText r = model.row(i);
            return QStringList{r.title, r.detail, r.value};
        };
        QCOMPARE(row(0), (QStringList{"Idle", "Jan 1, 2024, 9:07 AM", "23m 0s"}));
        // Web has no task, so the switch note follows the time directly, without an empty place
        // between.
        QCOMPARE(row(1), (QStringList{"Web", "Jan 1, 2024, 9:05 AM \u00B7 App switch", "2m 0s"}));
        QCOMPARE(row(2), (QStringList{"Mail", "Jan 1, 2024, 9:00 AM \u00B7 Inbox zero \u00B7 App switch", "5m 0s"}));
        QCOMPARE(row(3), (QStringList{"Editor", "Jan 1, 2024, 12:00 AM", "45m 0s"}));
        QCOMPARE(model.data(model.index(3), Qt::AccessibleTextRole).toString(),
                 QString("Editor, Jan 1, 2024, 12:00 AM, 45m 0s"));
        QCOMPARE(metrics(pane), (QStringList{"52m 0s", "23m 0s", "2"}));
    }

    // The proposed name carries the kind of period and not its dates, with a hyphen in "all-time".
    void exportProposesThePeriodsName_data()
    {
        QTest::addColumn<Period>("period");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("week") << Period::week << "Palix-activity-week.csv";
        QTest::newRow("all time") << Period::all << "Palix-activity-all-time.csv";
    }
    void exportProposesThePeriodsName()
    {
        QFETCH(Period, period);
        QFETCH(QString, proposed);
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9)));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setPeriod(period);
        pane.show();

        const QString target = f.home.filePath("out.csv");
        f.files.answer = target;
        pane.findChild<QPushButton*>("exportButton")->click();
        QCOMPARE(f.files.requests.size(), std::size_t(1));
        QVERIFY(f.files.requests[0].save);
        QCOMPARE(f.files.requests[0].proposedName, proposed);
        QCOMPARE(tracker.message(), QString("Activity report exported."));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // One hour is written as seconds with three decimals, followed by the kind and the quoted
        // name.
        QVERIFY(written.readAll().contains("3600.000,app,\"Editor\""));
    }

    // The rows to export are settled at the click. What is recorded while the user is still
    // choosing a file must not get into it, nor lengthen the stretch that was running.
    void exportKeepsTheRowsShownWhileThePanelIsOpen()
    {
        // The save panel runs its own event loop, in which heartbeats go on recording new stretches.
        struct RecordingPicker final : FilePicker {
            // Runs inside saveFile, before the path is returned, and so stands in for everything
            // that happens while the panel is open. It has to be set before the click, since
            // calling an empty std::function throws.
            std::function<void()> whileOpen;
            QString path;
            std::optional<QString> openFile(const QString&, FileType) override { return std::nullopt; }
            std::optional<QString> saveFile(const QString&, FileType, const QString&) override
            {
                whileOpen();
                return path;
            }
        } picker;
        PaneFixture f;
        f.writeLedgerFile(Ledger());
        // Built by hand instead of through startWith, because this tracker has to get the picker
        // declared above. The ledger file and the calendar are therefore set up here too.
        Tracker tracker(false, Tracker::Machine{f.clock, f.machine, f.machine, picker});
        tracker.setCalendar(PaneFixture::calendar());
        // Thirty seconds of X are recorded and ticked, which is the one row on screen when the
        // button is clicked.
        tracker.toggle();
        f.clock.advance(30);
        tracker.tick();
        picker.path = f.home.filePath("out.csv");
        picker.whileOpen = [&] {
            // The front application changes each second and is ticked each time, which makes
            // thousands of short stretches in 50 minutes of fake time.
            for (int i = 0; i < 3000; ++i) {
                f.machine.bringToFront(i % 2 ? "Y" : "X");
                f.clock.advance(1);
                tracker.tick();
            }
        };
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::activity);
        pane.show();

        pane.findChild<QPushButton*>("exportButton")->click();
        QCOMPARE(tracker.message(), QString("Activity report exported."));
        QFile written(picker.path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // the header, the one stretch shown when the button was clicked, the last end
        // The row ends at 10:00:30, the moment of the click, although the clock has since moved on
        // by 3000 seconds.
        QVERIFY(lines[1].startsWith("2024-01-01T10:00:00.000Z,2024-01-01T10:00:30.000Z,30.000,app,\"X\""));
        // Makes sure the loop really recorded something; otherwise the short file would prove
        // nothing.
        QVERIFY(tracker.ledger().history.size() > 2000);
        tracker.stop();
    }

    // Hiding must not reset what the user had chosen. The day is moved back by one first, so that
    // a pane that simply opened on now again would be noticed.
    void periodAndAnchorOutliveHiding()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9)));
        Tracker& tracker = f.startWith(l);
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::activity);
        pane.setPeriod(Period::day);
        pane.show();
        click(pane, "previousPeriodButton");
        const Instant anchor = pane.anchor();

        pane.hide();
        // Hidden, the pane lets go of the tracker's activities and ignores its changes.
        QCOMPARE(list(pane, "activityList")->model().rowCount(), 0);
        // A session starts and ticks while the pane is hidden, which would fill the list if the
        // pane still listened.
        tracker.toggle();
        f.clock.advance(30);
        tracker.tick();
        QCOMPARE(list(pane, "activityList")->model().rowCount(), 0);

        // The tab is changed while the pane is still hidden and must be in place when it shows
        // again, with period and anchor untouched.
        pane.setTab(WorkspaceTab::apps);
        pane.show();
        QCOMPARE(pane.period(), Period::day);
        QCOMPARE(pane.anchor(), anchor);
        QCOMPARE(textOf(pane, "rangeLabel"), QString("Dec 31, 2023"));
        QCOMPARE(textOf(pane, "reportsTitle"), QString("App usage"));
    }

    // Ticks alone must keep the visible pane up to date: the running row grows, a change of
    // application adds a row, and the metrics move along.
    void followsARunningSession()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        ReportsPane pane(tracker);
        pane.setClock(f.clock);
        pane.setTab(WorkspaceTab::activity);
        pane.show();
        ActivityListModel& model = list(pane, "activityList")->model();
        QVERIFY(list(pane, "activityList")->showsEmptyState());
        // Both spies start after the pane is shown, so what it does to fill itself at first is not
        // counted, but the very first row is.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        tracker.toggle();
        f.clock.advance(65);
        tracker.tick();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.row(0).value, QString("1m 5s"));
        QVERIFY(!list(pane, "activityList")->showsEmptyState());
        QCOMPARE(metrics(pane)[0], QString("1m 5s"));

        // Another application: a new row at the top, the first one closed below it.
        f.machine.bringToFront("Y");
        // The change to Y is noticed at the next tick, so these 5 seconds still go to X: 65 + 5
        // makes its 1m 10s. Y starts there and gets the 10 seconds that follow.
        f.clock.advance(5);
        tracker.tick();
        f.clock.advance(10);
        tracker.tick();
        QCOMPARE(model.rowCount(), 2);
        // The new row arrives at the top in place, so a list scrolled down stays where it is.
        QCOMPARE(reset.count(), 0);
        // One insertion for X and one for Y. Argument 1 of rowsInserted is the first new row, and
        // 0 is the top.
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.last().at(1).toInt(), 0);
        QCOMPARE(model.row(0).title, QString("Y"));
        QCOMPARE(model.row(0).value, QString("10s"));
        QCOMPARE(model.row(1).title, QString("X"));
        QCOMPARE(model.row(1).value, QString("1m 10s"));
    }
};

QTEST_MAIN(ReportsPaneTest)
#include "ReportsPaneTest.moc"
