#include "X11IdleProbe.h"

#include <cstdlib>
#include <xcb/screensaver.h>

namespace horavel {

X11IdleProbe::X11IdleProbe(std::shared_ptr<XcbConnection> connection, std::unique_ptr<IdleProbe> fallback)
    : m_connection(std::move(connection)), m_fallback(std::move(fallback))
{
}

std::optional<Duration> X11IdleProbe::idleSeconds()
{
    if (m_connection->isOpen() && m_connection->hasScreenSaver()) {
        if (const std::optional<uint32_t> ms = m_connection->takeIdleAhead()) return double(*ms) / 1000.0;
        xcb_connection_t* c = m_connection->get();
        const auto cookie = xcb_screensaver_query_info(c, m_connection->root());
        xcb_generic_error_t* error = nullptr;
        xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(c, cookie, &error);
        std::free(error);
        if (reply) {
            const Duration seconds = double(reply->ms_since_user_input) / 1000.0;
            std::free(reply);
            return seconds;
        }
    }
    return m_fallback ? m_fallback->idleSeconds() : std::nullopt;
}

} // namespace horavel
