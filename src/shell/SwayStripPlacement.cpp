#include "SwayStripPlacement.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QWidget>
#include <cstring>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcSway, "horavel.shell.sway")

constexpr char magic[] = "i3-ipc";
constexpr int magicSize = sizeof(magic) - 1;
constexpr int headerSize = magicSize + 8;
constexpr quint32 runCommand = 0;
constexpr quint32 subscribe = 2;
constexpr quint32 getTree = 4;
constexpr quint32 windowEventType = 0x80000003;

// Takes the complete messages off the front of buffer, each with its type; an incomplete one stays for later.
template<typename Handle> void takeMessages(QByteArray& buffer, Handle handle)
{
    while (buffer.size() >= headerSize) {
        if (!buffer.startsWith(magic)) { // not sway's protocol: nothing after this can be trusted
            buffer.clear();
            return;
        }
        quint32 length = 0;
        quint32 type = 0;
        std::memcpy(&length, buffer.constData() + magicSize, 4);
        std::memcpy(&type, buffer.constData() + magicSize + 4, 4);
        if (buffer.size() < headerSize + qsizetype(length)) return;
        handle(type, buffer.mid(headerSize, length));
        buffer.remove(0, headerSize + length);
    }
}

// The id of the focused window in sway's tree; 0 when the focus is on no window (an empty workspace).
qint64 focusedWindow(const QJsonObject& node)
{
    if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid")))
        return node.value(QStringLiteral("id")).toInteger();
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(children).toArray())
            if (const qint64 id = focusedWindow(child.toObject())) return id;
    return 0;
}

bool holds(const QJsonObject& node, qint64 id)
{
    if (node.value(QStringLiteral("id")).toInteger() == id) return true;
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(children).toArray())
            if (holds(child.toObject(), id)) return true;
    return false;
}

// The workspace that holds the focused window (the strip, when it was just clicked); empty when none does.
QJsonObject focusedWorkspace(const QJsonObject& node)
{
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(children).toArray()) {
            const QJsonObject c = child.toObject();
            if (c.value(QStringLiteral("type")).toString() == QLatin1String("workspace")) {
                if (focusedWindow(c)) return c;
            } else if (QJsonObject found = focusedWorkspace(c); !found.isEmpty()) {
                return found;
            }
        }
    return {};
}

} // namespace

QString SwayStripPlacement::socketPath()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return {};
    return qEnvironmentVariable("SWAYSOCK");
}

QByteArray SwayStripPlacement::message(quint32 type, const QByteArray& payload)
{
    QByteArray bytes(magic, magicSize);
    const quint32 length = quint32(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&type), 4);
    return bytes + payload;
}

SwayStripPlacement::SwayStripPlacement(QWidget* strip, const QString& socketPath)
    : QObject(strip), m_strip(strip), m_wanted(strip->pos())
{
    connect(&m_events, &QLocalSocket::readyRead, this, &SwayStripPlacement::readEvents);
    connect(&m_commands, &QLocalSocket::readyRead, this, &SwayStripPlacement::readReplies);
    // A local socket connects at once or not at all.
    m_events.connectToServer(socketPath);
    m_commands.connectToServer(socketPath);
    if (!m_events.waitForConnected(1000) || !m_commands.waitForConnected(1000))
        qCWarning(lcSway).noquote() << "Cannot reach sway at" << socketPath
                                    << "to place the strip:" << m_events.errorString();
    m_events.write(message(subscribe, QByteArrayLiteral("[\"window\"]")));
    // The window in front before any focus event: the one to give the focus back to.
    m_treeUses.push_back(TreeUse::start);
    m_commands.write(message(getTree, {}));
    // Both answered before the strip is first shown: otherwise sway may map and focus it before this program listens,
    // and the tree would name the strip itself as the window in front.
    for (QDeadlineTimer deadline(1000); !m_subscribed && m_events.waitForReadyRead(int(deadline.remainingTime()));)
        readEvents();
    for (QDeadlineTimer deadline(1000); !m_treeRead && m_commands.waitForReadyRead(int(deadline.remainingTime()));)
        readReplies();
    // A move of the strip (the program's or the user's drag) only records where it should be: sway must be told.
    strip->installEventFilter(this);
}

bool SwayStripPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_strip) return false;
    if (event->type() == QEvent::Show) m_mapping = true;
    if (event->type() != QEvent::Move) return false;
    // Qt puts a Wayland window it maps at the origin (a client cannot know where it is): not the strip's place,
    // which is restored for Qt, so that pointer positions and the stored place stay true.
    if (m_mapping && m_strip->pos() != m_wanted) {
        m_strip->move(m_wanted);
        return true;
    }
    m_wanted = m_strip->pos();
    place();
    return false;
}

void SwayStripPlacement::readEvents()
{
    m_eventBuffer += m_events.readAll();
    takeMessages(m_eventBuffer, [this](quint32 type, const QByteArray& payload) {
        if (type == subscribe) m_subscribed = true;
        if (type == windowEventType) windowEvent(QJsonDocument::fromJson(payload).object());
    });
}

void SwayStripPlacement::readReplies()
{
    m_replyBuffer += m_commands.readAll();
    takeMessages(m_replyBuffer, [this](quint32 type, const QByteArray& payload) {
        const QJsonDocument reply = QJsonDocument::fromJson(payload);
        if (type == getTree) {
            const TreeUse use = m_treeUses.empty() ? TreeUse::focusBack : m_treeUses.front();
            if (!m_treeUses.empty()) m_treeUses.pop_front();
            if (use == TreeUse::start) {
                if (!m_previousKnown) m_previousID = focusedWindow(reply.object());
                m_treeRead = true;
            } else if (use == TreeUse::focusBack) {
                giveFocusBack(reply.object());
            } else {
                m_placesAsked = false;
                m_places.clear();
                readPlaces(reply.object());
            }
            return;
        }
        for (const QJsonValue& result : reply.array())
            if (!result.toObject().value(QStringLiteral("success")).toBool())
                qCWarning(lcSway).noquote()
                    << "sway refused a command:" << result.toObject().value(QStringLiteral("error")).toString();
    });
}

bool SwayStripPlacement::isStrip(const QJsonObject& container) const
{
    return container.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid() &&
           container.value(QStringLiteral("name")).toString() == m_strip->windowTitle();
}

void SwayStripPlacement::windowEvent(const QJsonObject& event)
{
    const QString change = event.value(QStringLiteral("change")).toString();
    const QJsonObject container = event.value(QStringLiteral("container")).toObject();
    const qint64 id = container.value(QStringLiteral("id")).toInteger();
    if (!isStrip(container)) {
        // sway may announce and focus a window before its title is set: one of ours without a title may be the
        // strip, so it is not taken as the window to give the focus back to.
        const bool untitledOwn =
            container.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid() &&
            container.value(QStringLiteral("name")).toString().isEmpty();
        if (change == QLatin1String("focus") && !untitledOwn) {
            m_previousID = id;
            m_previousKnown = true;
        }
        if (change == QLatin1String("close") && id == m_previousID) m_previousID = 0;
        return;
    }
    if (change == QLatin1String("close")) {
        m_stripID = 0;
        return;
    }
    // The strip is known from the first event that names it.
    if (id != m_stripID) {
        m_stripID = id;
        m_mapping = false;
        place();
    }
    // The strip is never the window the user works in: the one before it keeps the focus. Where that one is, sway
    // says (the answer is after the tree asked for at start, which comes first).
    if ((change == QLatin1String("focus") || container.value(QStringLiteral("focused")).toBool()) && m_previousID) {
        m_treeUses.push_back(TreeUse::focusBack);
        m_commands.write(message(getTree, {}));
    }
}

void SwayStripPlacement::giveFocusBack(const QJsonObject& tree)
{
    // The strip is on every workspace, the window before it on one: after the user went to another workspace (an
    // empty one, where no window took the focus since), focusing that window would take the user back there.
    // A user who went on to another window meanwhile keeps it.
    if (!m_previousID || focusedWindow(tree) != m_stripID || !holds(focusedWorkspace(tree), m_previousID)) return;
    command(QStringLiteral("[con_id=%1] focus").arg(m_previousID));
}

void SwayStripPlacement::askWindowPlaces()
{
    if (m_placesAsked) return;
    m_placesAsked = true;
    m_treeUses.push_back(TreeUse::places);
    m_commands.write(message(getTree, {}));
}

std::optional<SwayStripPlacement::Place> SwayStripPlacement::windowPlace(const QString& title) const
{
    const auto it = m_places.find(title);
    if (it == m_places.end()) return std::nullopt;
    return it->second;
}

void SwayStripPlacement::readPlaces(const QJsonObject& node)
{
    const auto rect = [](const QJsonObject& r) {
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    };
    if (node.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid() && !isStrip(node)) {
        // The content's rectangle is given within the container's.
        const QRect frame = rect(node.value(QStringLiteral("rect")).toObject());
        const QRect content = rect(node.value(QStringLiteral("window_rect")).toObject()).translated(frame.topLeft());
        m_places[node.value(QStringLiteral("name")).toString()] = {frame, content};
    }
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(children).toArray())
            readPlaces(child.toObject());
}

void SwayStripPlacement::place()
{
    if (!m_stripID) return;
    const QPoint at = m_wanted;
    command(QStringLiteral("[con_id=%1] floating enable, sticky enable, border none, move absolute position %2 %3")
                .arg(m_stripID)
                .arg(at.x())
                .arg(at.y()));
}

void SwayStripPlacement::command(const QString& text)
{
    m_commands.write(message(runCommand, text.toUtf8()));
}

} // namespace horavel
