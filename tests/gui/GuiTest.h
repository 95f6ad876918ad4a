#pragma once

#include "gui/AccessibleValue.h"

#include <QAccessible>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace horavel::testing {

// What assistive technology reads of a widget.
inline QString accessibleText(QWidget* widget, QAccessible::Text text)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(text) : QString();
}

// Every test of the interface runs in a process of its own whose settings and data live in a fresh folder, with
// the program's organization and name, so that stored interface state never leaks between tests or to the user.
inline int runGuiTest(int argc, char** argv, QObject& test)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palix"));
    QApplication::setApplicationName(QStringLiteral("Horavel"));
    QApplication::setQuitOnLastWindowClosed(false);
    installAccessibleValues();
    return QTest::qExec(&test, argc, argv);
}

} // namespace horavel::testing

#define HORAVEL_GUI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        TestClass test;                                                                                                \
        return horavel::testing::runGuiTest(argc, argv, test);                                                         \
    }
