#include "XcbConnection.h"

#include <cstdlib>
#include <xcb/res.h>
#include <xcb/screensaver.h>

namespace horavel {

XcbConnection::XcbConnection(const QByteArray& display)
{
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &m_screen);
    if (xcb_connection_has_error(m_connection)) return;

    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < m_screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) return;
    m_root = it.data->root;

    // Interning the EWMH atoms and asking for both extensions' versions are sent together: one wait, not several.
    m_ewmh = std::make_unique<xcb_ewmh_connection_t>();
    xcb_intern_atom_cookie_t* atomCookies = xcb_ewmh_init_atoms(m_connection, m_ewmh.get());
    xcb_prefetch_extension_data(m_connection, &xcb_screensaver_id);
    xcb_prefetch_extension_data(m_connection, &xcb_res_id);
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(m_connection, &xcb_screensaver_id);
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(m_connection, &xcb_res_id);

    xcb_screensaver_query_version_cookie_t saverVersion{};
    xcb_res_query_version_cookie_t resVersion{};
    if (saver && saver->present) saverVersion = xcb_screensaver_query_version(m_connection, 1, 1);
    if (res && res->present) resVersion = xcb_res_query_version(m_connection, 1, 2);

    m_ewmhReady = xcb_ewmh_init_atoms_replies(m_ewmh.get(), atomCookies, nullptr) != 0;
    if (saver && saver->present) {
        auto* reply = xcb_screensaver_query_version_reply(m_connection, saverVersion, nullptr);
        m_screenSaver = reply != nullptr;
        std::free(reply);
    }
    if (res && res->present) {
        // Client ids (and so process ids) arrived in version 1.2.
        auto* reply = xcb_res_query_version_reply(m_connection, resVersion, nullptr);
        m_resource = reply && (reply->server_major > 1 || (reply->server_major == 1 && reply->server_minor >= 2));
        std::free(reply);
    }
}

XcbConnection::~XcbConnection()
{
    if (m_idleAhead != 0) xcb_discard_reply(m_connection, m_idleAhead);
    if (m_ewmhReady) xcb_ewmh_connection_wipe(m_ewmh.get());
    xcb_disconnect(m_connection);
}

bool XcbConnection::isOpen() const
{
    return m_connection && m_ewmhReady && m_root != XCB_NONE && !xcb_connection_has_error(m_connection);
}

void XcbConnection::askIdleAhead()
{
    if (!m_screenSaver || !isOpen()) return;
    if (m_idleAhead != 0) xcb_discard_reply(m_connection, m_idleAhead);
    m_idleAhead = xcb_screensaver_query_info(m_connection, m_root).sequence;
    m_idleAskedAt = std::chrono::steady_clock::now();
}

std::optional<uint32_t> XcbConnection::takeIdleAhead(std::chrono::milliseconds maxAge)
{
    if (m_idleAhead == 0) return std::nullopt;
    const xcb_screensaver_query_info_cookie_t cookie{m_idleAhead};
    m_idleAhead = 0;
    if (std::chrono::steady_clock::now() - m_idleAskedAt > maxAge) {
        xcb_discard_reply(m_connection, cookie.sequence);
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(m_connection, cookie, &error);
    std::free(error);
    if (!reply) return std::nullopt;
    const uint32_t ms = reply->ms_since_user_input;
    std::free(reply);
    return ms;
}

} // namespace horavel
