/*
 * Writes small .desktop files into a temporary folder and checks what DesktopEntryIndex reads from
 * them: a name and identifier for the bytes of a window's WM_CLASS, an icon for an identifier, and
 * when remembered answers are dropped. Rows place files under "user/" and "system/", and the index
 * gets the two folders in that order, so an entry in the first hides one with the same id in the
 * second. A "-" in a row stands for an absent value. The folders and the locale read from the
 * environment are checked on their own.
 */
#include "platform/x11/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;

namespace {

// A file name relative to a root folder ("user/term.desktop") with its contents.
using Files = QList<QPair<QString, QByteArray>>;

// Lays the bytes out as X11 stores WM_CLASS: instance, null, class, null. "xterm" and "XTerm" give
// 12 bytes. As the nulls are data, the result has to be passed on together with its size.
QByteArray wmClass(const char* instance, const char* cls)
{
    QByteArray bytes(instance);
    bytes.append('\0');
    bytes.append(cls);
    bytes.append('\0');
    return bytes;
}

// Parent folders are made first because QFile does not create them. Each file is closed at the end
// of its pass through the loop, so the contents are on disk before an index reads them. QVERIFY
// leaves only this function when it fails; the calling test runs on, already marked as failed.
void write(const QString& root, const Files& files)
{
    for (const auto& [name, contents] : files) {
        const QString path = QDir(root).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
}

} // namespace

class DesktopEntryIndexTest final : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void icons_data();
    void icons();
    void foldersFromEnvironment();
    void remembersUntilTheFoldersChange();
};

void DesktopEntryIndexTest::names_data()
{
    QTest::addColumn<Files>("files"); // under "user/" (first folder) and "system/" (second)
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("name"); // "-" for none
    QTest::addColumn<QString>("identifier");

    const QByteArray term = "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nStartupWMClass=XTerm\n";
    // There is no StartupWMClass here, so rows using this entry can match only by file name or by
    // the program in Exec.
    const QByteArray calc = "[Desktop Entry]\nType=Application\nName=Calculator\nName[de]=Rechner\n"
                            "Name[de_AT]=Taschenrechner\nExec=xcalc\n";

    QTest::newRow("StartupWMClass") << Files{{"system/term.desktop", term}} << "" << wmClass("xterm", "XTerm")
                                    << "Terminal"
                                    << "term";
    // Both entries fit the window: xterm.desktop by its file name and term.desktop by its
    // StartupWMClass. The second has to win, whatever order the folder is read in.
    QTest::newRow("StartupWMClass before the file name")
        << Files{{"system/term.desktop", term},
                 {"system/xterm.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n"}}
        << "" << wmClass("xterm", "XTerm") << "Terminal"
        << "term";
    // The identifier keeps the spelling of the file name, "xcalc", not the "XCalc" that the window
    // reports.
    QTest::newRow("file name, ignoring case")
        << Files{{"system/xcalc.desktop", calc}} << "" << wmClass("XCalc", "Calc") << "Calculator"
        << "xcalc";
    // The instance "x" fits nothing and the Exec program is "xcalc", so only the class compared
    // with the file name can find this entry.
    QTest::newRow("file name by class") << Files{{"system/Calc.desktop", calc}} << "" << wmClass("x", "calc")
                                        << "Calculator"
                                        << "Calc";
    // The file name does not equal "notes", so the match rests on Exec: the arguments and the
    // folder are dropped from "/usr/bin/notes --new %F", which leaves "notes".
    QTest::newRow("Exec program, its folder dropped")
        << Files{{"system/org.example.Notes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/notes --new %F\n"}}
        << "" << wmClass("notes", "Notes") << "Notes"
        << "org.example.Notes";
    // The quotes have to be read before the line is split at spaces. A split at the first space
    // would end the path at "/opt/My" and give the program "My" in place of "mine".
    QTest::newRow("quoted Exec with a space")
        << Files{{"system/my.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=\"/opt/My Apps/mine\" %u\n"}}
        << "" << wmClass("mine", "Mine") << "Mine"
        << "my";
    // There is no Name[de_DE], so the language alone decides and Name[de] is used. The encoding
    // after the dot takes no part in the match.
    QTest::newRow("localized: language") << Files{{"system/xcalc.desktop", calc}} << "de_DE.UTF-8"
                                         << wmClass("xcalc", "XCalc") << "Rechner"
                                         << "xcalc";
    // Name[de_AT] is preferred to Name[de], which would fit as well. The ".UTF-8" and "@euro"
    // parts must not keep the locale from matching.
    QTest::newRow("localized: language and country first")
        << Files{{"system/xcalc.desktop", calc}} << "de_AT.UTF-8@euro" << wmClass("xcalc", "XCalc") << "Taschenrechner"
        << "xcalc";
    QTest::newRow("localized: none for the language")
        << Files{{"system/xcalc.desktop", calc}} << "fr_FR" << wmClass("xcalc", "XCalc") << "Calculator"
        << "xcalc";
    // The file holds a backslash and an "s", which is how desktop entries write a space.
    QTest::newRow("escapes in Name") << Files{{"system/a.desktop",
                                               "[Desktop Entry]\nType=Application\nName=Two\\sWords\nExec=a\n"}}
                                     << "" << wmClass("a", "A") << "Two Words"
                                     << "a";
    QTest::newRow("the user's entry hides the system's")
        << Files{{"system/xcalc.desktop", calc},
                 {"user/xcalc.desktop", "[Desktop Entry]\nType=Application\nName=My Calculator\nExec=xcalc\n"}}
        << "" << wmClass("xcalc", "XCalc") << "My Calculator"
        << "xcalc";
    // The hidden entry still claims the id "xcalc", so the system's entry does not show through.
    // Nothing names the window then, and its class is used for both values.
    QTest::newRow("a hidden user entry removes the system's")
        << Files{{"system/xcalc.desktop", calc}, {"user/xcalc.desktop", "[Desktop Entry]\nHidden=true\n"}} << ""
        << wmClass("xcalc", "XCalc") << "XCalc"
        << "XCalc";
    // The id is made from the path below the folder, with "-" in place of "/": kde/konsole.desktop
    // becomes "kde-konsole". The window itself reports only "konsole".
    QTest::newRow("entry in a subfolder")
        << Files{{"system/kde/konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n"}}
        << "" << wmClass("konsole", "konsole") << "Konsole"
        << "kde-konsole";
    // The file name fits the window, yet an entry of Type=Link must not name it.
    QTest::newRow("not an application") << Files{{"system/xcalc.desktop",
                                                  "[Desktop Entry]\nType=Link\nName=Calculator site\nURL=http://x\n"}}
                                        << "" << wmClass("xcalc", "XCalc") << "XCalc"
                                        << "XCalc";
    // One foreign Name stands before the right group and another after it, so neither taking the
    // first Name in the file nor taking the last would pass.
    QTest::newRow("keys of other groups ignored")
        << Files{{"system/xcalc.desktop", "[Desktop Action new]\nName=New\n[Desktop Entry]\nType=Application\n"
                                          "Name=Calculator\nExec=xcalc\n[Desktop Action x]\nName=X\n"}}
        << "" << wmClass("xcalc", "XCalc") << "Calculator"
        << "xcalc";
    QTest::newRow("no entry: the class") << Files{{"system/term.desktop", term}} << "" << wmClass("lonely", "Lonely")
                                         << "Lonely"
                                         << "Lonely";
    // These four bytes contain no null at all. Such a value is taken as an instance without a
    // class.
    QTest::newRow("no entry, no class: the instance") << Files{} << "" << QByteArray("solo", 4) << "solo"
                                                      << "solo";
    // Both values have to be absent here. An empty string would show up as "" instead of "-" and
    // fail.
    QTest::newRow("no WM_CLASS: nothing names it") << Files{} << "" << QByteArray() << "-"
                                                   << "-";
}

void DesktopEntryIndexTest::names()
{
    QFETCH(Files, files);
    QFETCH(QString, locale);
    QFETCH(QByteArray, property);
    QFETCH(QString, name);
    QFETCH(QString, identifier);

    QTemporaryDir root;
    write(root.path(), files);
    DesktopEntryIndex index({root.filePath("user"), root.filePath("system")}, locale);
    // The size is given because the value contains nulls; a view made from the pointer alone would
    // end after the instance.
    const AppNaming& naming = index.lookup(std::string_view(property.constData(), size_t(property.size())));
    QCOMPARE(naming.name.value_or("-"), name);
    QCOMPARE(naming.identifier.value_or("-"), identifier);
}

void DesktopEntryIndexTest::icons_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("icon");

    const QByteArray app = "[Desktop Entry]\nType=Application\nName=Mail\n";
    QTest::newRow("theme name") << Files{{"user/mail.desktop", app + "Icon=mail-client\n"}} << "mail"
                                << "mail-client";
    QTest::newRow("absolute path") << Files{{"user/mail.desktop", app + "Icon=/opt/mail/mail.png\n"}} << "mail"
                                   << "/opt/mail/mail.png";
    // The identifier is matched to the file name without regard to case: "ORG.mail" finds
    // org.Mail.desktop.
    QTest::newRow("id in another case") << Files{{"user/org.Mail.desktop", app + "Icon=mail\n"}} << "ORG.mail"
                                        << "mail";
    QTest::newRow("in a subfolder") << Files{{"system/kde/mail.desktop", app + "Icon=kmail\n"}} << "kde-mail"
                                    << "kmail";
    QTest::newRow("the earlier folder's entry")
        << Files{{"user/mail.desktop", app + "Icon=mine\n"}, {"system/mail.desktop", app + "Icon=theirs\n"}} << "mail"
        << "mine";
    // The Icon key belongs to the action's group, so the entry itself has no icon.
    QTest::newRow("another group's key") << Files{{"user/mail.desktop", app + "[Desktop Action new]\nIcon=new\n"}}
                                         << "mail"
                                         << "-";
    QTest::newRow("no Icon key") << Files{{"user/mail.desktop", app}} << "mail"
                                 << "-";
    // Hidden=true rules the entry out even though it has an Icon key, and even though that key
    // comes first.
    QTest::newRow("hidden entry") << Files{{"user/mail.desktop", app + "Icon=mail\nHidden=true\n"}} << "mail"
                                  << "-";
    QTest::newRow("no entry") << Files{} << "mail"
                              << "-";
}

void DesktopEntryIndexTest::icons()
{
    QFETCH(Files, files);
    QFETCH(QString, identifier);
    QFETCH(QString, icon);

    QTemporaryDir root;
    write(root.path(), files);
    DesktopEntryIndex index({root.filePath("user"), root.filePath("system")}, {});
    QCOMPARE(index.iconName(identifier).value_or("-"), icon);
}

void DesktopEntryIndexTest::foldersFromEnvironment()
{
    qputenv("XDG_DATA_HOME", "/home/u/.local/share");
    // "/usr/share/" and "/usr/share" are the same folder, so the trailing slash has to go before
    // repeats are dropped. The three entries leave two folders, which follow the one from
    // XDG_DATA_HOME.
    qputenv("XDG_DATA_DIRS", "/opt/share:/usr/share/:/usr/share");
    QCOMPARE(DesktopEntryIndex::applicationFoldersFromEnvironment(),
             QStringList({"/home/u/.local/share/applications", "/opt/share/applications", "/usr/share/applications"}));
    // An empty variable counts as unset and brings in the standard default folders. The first
    // folder comes from XDG_DATA_HOME, so mid(1) leaves it out of this comparison.
    qputenv("XDG_DATA_DIRS", "");
    QCOMPARE(DesktopEntryIndex::applicationFoldersFromEnvironment().mid(1),
             QStringList({"/usr/local/share/applications", "/usr/share/applications"}));

    // LC_ALL goes before LC_MESSAGES, and LC_MESSAGES before LANG; an empty LC_ALL is passed over.
    // These settings last for the rest of the process, so the test that follows passes its folders
    // and locale explicitly.
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", "de_AT.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QCOMPARE(DesktopEntryIndex::localeFromEnvironment(), "de_AT.UTF-8");
    qputenv("LC_ALL", "fr_FR");
    QCOMPARE(DesktopEntryIndex::localeFromEnvironment(), "fr_FR");
}

// An application installed while the program runs is named by its entry from then on.
void DesktopEntryIndexTest::remembersUntilTheFoldersChange()
{
    QTemporaryDir root;
    DesktopEntryIndex index({root.path()}, {});
    QFileSystemWatcher watcher;
    // The watcher has to be connected before the file is written below, or the change would go
    // unnoticed and the first answer would stay.
    index.invalidateOnChange(watcher);
    const QByteArray property = wmClass("xcalc", "XCalc");
    const std::string_view key(property.constData(), size_t(property.size()));
    // With no entry in the folder the class is the answer, and this lookup makes the index
    // remember it.
    QCOMPARE(index.lookup(key).name.value_or("-"), "XCalc");

    write(root.path(), {{"xcalc.desktop", "[Desktop Entry]\nType=Application\nName=Calculator\nExec=xcalc\n"}});
    // No events have been processed since the file was written, so the watcher cannot have
    // reported it yet and the remembered answer still holds.
    QCOMPARE(index.lookup(key).name.value_or("-"), "XCalc"); // the folders are not read again on every lookup
    // QTRY_COMPARE repeats the lookup and runs the event loop in between, which lets the watcher's
    // notice arrive and drop the old answer.
    QTRY_COMPARE(index.lookup(key).name.value_or("-"), "Calculator");
}

QTEST_GUILESS_MAIN(DesktopEntryIndexTest)
#include "DesktopEntryIndexTest.moc"
