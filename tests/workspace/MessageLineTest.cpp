// The message line keeps the names of the files it names readable at any width.
#include "gui/MessageLine.h"
#include "gui/GuiTest.h"

#include <QFontMetrics>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

class MessageLineTest final : public QObject {
    Q_OBJECT

private slots:
    void fileNamesStayWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole"); // two lines hold the whole text
        QTest::addColumn<int>("lines");  // at most
        // Even with its folders cut to "…" the text needs a third line here: it takes it rather than lose a name.
        QTest::newRow("narrow") << 480 << false << 3;
        QTest::newRow("medium") << 800 << false << 2;
        QTest::newRow("wide") << 1270 << true << 2;
    }

    // The message that another program changed the ledger names two files in deep folders: at every width both
    // names are whole, the folders give way in their middle where needed, and the line takes two lines
    // wherever that can hold both names.
    void fileNamesStayWhole()
    {
        QFETCH(int, width);
        QFETCH(bool, whole);
        QFETCH(int, lines);
        const QString folder = "/tmp/ux/home6/a-rather-long-folder-name-for-the-data/.local/share/Strevo";
        const QString ledger = folder + "/ledger.json";
        const QString aside = folder + "/ledger (this computer, 2026-12-18 04.34).json";
        const QString text = QString("Another program changed %1, so Horavel stopped recording and left that file as "
                                     "it is. Its own history is kept in %2.")
                                 .arg(ledger, aside);
        MessageLine line;
        QFont font = line.font();
        font.setPixelSize(12); // as the workspace shows it
        line.setFont(font);
        line.setContentsMargins(12, 12, 12, 12);
        line.resize(width, 40);
        line.setMessage(text, {ledger, aside});
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));

        const QString shown = line.text();
        QVERIFY2(shown.contains("/ledger.json, so Horavel"), qPrintable(shown));
        QVERIFY2(shown.contains("/ledger (this computer, 2026-12-18 04.34).json."), qPrintable(shown));
        QCOMPARE(shown == text, whole);
        QCOMPARE(shown.contains(u'…'), !whole);
        const QFontMetrics fm(line.font());
        QVERIFY(line.height() <= 24 + lines * fm.lineSpacing() + fm.lineSpacing() / 2);
        QCOMPARE(line.heightForWidth(width), line.height());
        QCOMPARE(line.toolTip(), text);
        QCOMPARE(line.accessibleName(), text);
        QCOMPARE(line.accessibleDescription(), text);
        QCOMPARE(line.message(), text);
    }

    // A message that fits is shown as it is.
    void aShortMessageIsWhole()
    {
        MessageLine line;
        line.resize(600, 40);
        line.setMessage("Reading ledger.json again; this computer's history stays in /tmp/x/kept.json.",
                        {"ledger.json", "/tmp/x/kept.json"});
        line.show();
        QCOMPARE(line.text(), line.message());
    }
};

HORAVEL_GUI_TEST_MAIN(MessageLineTest)
#include "MessageLineTest.moc"
