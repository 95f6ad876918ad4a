#include "X11FrontmostAppProbe.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <xcb/res.h>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcX11, "horavel.platform.x11")

// Frees an xcb reply or error when leaving scope; xcb allocates every one with malloc.
template<typename T> struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// WM_CLASS holds two short names; anything beyond this is not a class name.
constexpr uint32_t maxWmClassWords = 256;

} // namespace

X11FrontmostAppProbe::X11FrontmostAppProbe(std::shared_ptr<XcbConnection> connection, DesktopEntryIndex entries,
                                           qint64 ownProcessID)
    : m_connection(std::move(connection)), m_entries(std::move(entries)), m_ownProcessID(ownProcessID)
{
    m_entries.invalidateOnChange(m_watcher);
}

bool X11FrontmostAppProbe::connectionUsable()
{
    if (m_connection->isOpen()) return true;
    if (!m_lossReported) {
        m_lossReported = true;
        qCWarning(lcX11) << "The X server cannot be reached; the frontmost application is unknown from now on";
    }
    return false;
}

std::optional<RunningApp> X11FrontmostAppProbe::frontmost()
{
    if (!connectionUsable()) return std::nullopt;
    xcb_ewmh_connection_t* ewmh = m_connection->ewmh();
    const auto activeCookie = xcb_ewmh_get_active_window(ewmh, m_connection->screen());
    const WindowQuestions guess = m_lastWindow != XCB_NONE ? ask(m_lastWindow) : WindowQuestions{};
    m_connection->askIdleAhead(); // the heartbeat's next question

    xcb_window_t window = XCB_NONE;
    Freed<xcb_generic_error_t> error;
    if (!xcb_ewmh_get_active_window_reply(ewmh, activeCookie, &window, &error.p)) window = XCB_NONE;

    std::optional<RunningApp> app;
    if (guess.window != XCB_NONE && guess.window == window) {
        app = answer(guess);
    } else {
        if (guess.window != XCB_NONE) discard(guess);
        if (window != XCB_NONE) app = answer(ask(window));
    }
    m_lastWindow = app ? window : XCB_NONE;
    return app;
}

xcb_window_t X11FrontmostAppProbe::activeWindow()
{
    if (!connectionUsable()) return XCB_NONE;
    xcb_ewmh_connection_t* ewmh = m_connection->ewmh();
    const auto cookie = xcb_ewmh_get_active_window(ewmh, m_connection->screen());
    xcb_window_t window = XCB_NONE;
    Freed<xcb_generic_error_t> error;
    if (!xcb_ewmh_get_active_window_reply(ewmh, cookie, &window, &error.p)) return XCB_NONE;
    return window;
}

std::optional<RunningApp> X11FrontmostAppProbe::applicationOf(xcb_window_t window)
{
    if (!connectionUsable() || window == XCB_NONE) return std::nullopt;
    return answer(ask(window));
}

X11FrontmostAppProbe::WindowQuestions X11FrontmostAppProbe::ask(xcb_window_t window)
{
    xcb_connection_t* c = m_connection->get();
    WindowQuestions q;
    q.window = window;
    q.pid = xcb_ewmh_get_wm_pid(m_connection->ewmh(), window);
    q.wmClass = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, maxWmClassWords);
    // Asked every time rather than after _NET_WM_PID turned out missing: one wait instead of two for clients
    // such as xcalc and xmessage, for a little more work on the server.
    if (m_connection->hasResource()) {
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        q.clientIds = xcb_res_query_client_ids(c, 1, &spec).sequence;
    }
    return q;
}

void X11FrontmostAppProbe::discard(const WindowQuestions& q)
{
    xcb_connection_t* c = m_connection->get();
    xcb_discard_reply(c, q.pid.sequence);
    xcb_discard_reply(c, q.wmClass.sequence);
    if (q.clientIds != 0) xcb_discard_reply(c, q.clientIds);
}

std::optional<RunningApp> X11FrontmostAppProbe::answer(const WindowQuestions& q)
{
    xcb_connection_t* c = m_connection->get();
    uint32_t pid = 0;
    Freed<xcb_generic_error_t> pidError;
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(m_connection->ewmh(), q.pid, &pid, &pidError.p) && pid != 0;
    Freed<xcb_generic_error_t> classError;
    Freed<xcb_get_property_reply_t> wmClass{xcb_get_property_reply(c, q.wmClass, &classError.p)};

    // The window's own properties decide whether it still exists: a window that is gone (openbox can leave
    // _NET_ACTIVE_WINDOW naming a destroyed one) has no application, whatever else answers.
    if (pidError || classError || !wmClass) {
        if (q.clientIds != 0) xcb_discard_reply(c, q.clientIds);
        return std::nullopt;
    }
    if (q.clientIds != 0) {
        Freed<xcb_res_query_client_ids_reply_t> ids{
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids_cookie_t{q.clientIds}, nullptr)};
        if (!hasPid && ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids.p); it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
                    pid = *xcb_res_client_id_value_value(it.data);
                    break;
                }
            }
        }
    }

    const auto* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.p));
    const int length = wmClass->format == 8 ? xcb_get_property_value_length(wmClass.p) : 0;
    const AppNaming& naming = m_entries.lookup(std::string_view(bytes, size_t(length)));
    return RunningApp{naming.name, naming.identifier, qint64(pid), pid != 0 && qint64(pid) == m_ownProcessID};
}

} // namespace horavel
