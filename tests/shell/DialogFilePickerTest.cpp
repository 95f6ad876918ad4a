/*
 * Checks the path a save dialog hands back by driving the Qt dialog from inside its own modal
 * loop. Every row types a name into the dialog and compares the result of saveFile with the
 * expected path in a temporary directory. The typing is queued before saveFile is called, because
 * that call returns only when the dialog has closed.
 */
#include "shell/DialogFilePicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace horavel;

class DialogFilePickerTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt's own dialog, the one that can be driven here; desktop dialogs get the same suffix from Qt.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
    }

    void saveAddsTheExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("bare name") << "week"
                                   << "week.csv";
        QTest::newRow("already csv") << "week.csv"
                                     << "week.csv";
        QTest::newRow("another extension is the user's") << "week.txt"
                                                         << "week.txt";
    }

    void saveAddsTheExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        // A zero timer fires once an event loop runs, here the dialog's own inside saveFile, so
        // the modal widget exists by then.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(m_home.filePath(typed));
            // accept is protected in QFileDialog, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        DialogFilePicker picker;
        const std::optional<QString> chosen =
            picker.saveFile(QStringLiteral("Export"), FileType::commaSeparatedText, QStringLiteral("proposed.csv"));
        QVERIFY(chosen);
        QCOMPARE(*chosen, m_home.filePath(saved));
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(DialogFilePickerTest)
#include "DialogFilePickerTest.moc"
