#pragma once

#include "XcbConnection.h"
#include "platform/IdleProbe.h"

#include <memory>

namespace horavel {

// Idle time from the X server's MIT-SCREEN-SAVER extension; when X cannot answer (no extension, connection lost)
// the fallback is asked instead. The two are never mixed within one answer.
class X11IdleProbe final : public IdleProbe {
public:
    X11IdleProbe(std::shared_ptr<XcbConnection> connection, std::unique_ptr<IdleProbe> fallback);

    // None when neither X nor the fallback can answer.
    std::optional<Duration> idleSeconds() override;

private:
    std::shared_ptr<XcbConnection> m_connection;
    std::unique_ptr<IdleProbe> m_fallback;
};

} // namespace horavel
