#include "ForeignToplevels.h"

#include "platform/wayland/WaylandFocus.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace horavel {

namespace {

void ignoreOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignoreParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

} // namespace

const zwlr_foreign_toplevel_handle_v1_listener& ForeignToplevels::listener()
{
    static const zwlr_foreign_toplevel_handle_v1_listener table = {
        .title = onTitle,
        .app_id = onAppID,
        .output_enter = ignoreOutput,
        .output_leave = ignoreOutput,
        .state = onState,
        .done = onDone,
        .closed = onClosed,
        .parent = ignoreParent,
    };
    return table;
}

ForeignToplevels::~ForeignToplevels()
{
    for (const auto& [handle, window] : m_windows)
        if (window.listening) zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void ForeignToplevels::add(zwlr_foreign_toplevel_handle_v1* handle)
{
    Window window;
    window.listening = true;
    m_windows[handle] = window;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener(), this);
}

void ForeignToplevels::onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void ForeignToplevels::onAppID(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appID)
{
    static_cast<ForeignToplevels*>(data)->m_windows[handle].appID = QString::fromUtf8(appID);
}

void ForeignToplevels::onState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
{
    bool activated = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
    static_cast<ForeignToplevels*>(data)->m_windows[handle].pendingActivated = activated;
}

void ForeignToplevels::onDone(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    Window& window = self->m_windows[handle];
    window.activated = window.pendingActivated;
    self->report();
}

void ForeignToplevels::onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    const auto window = self->m_windows.find(handle);
    if (window == self->m_windows.end()) return;
    const bool listening = window->second.listening;
    self->m_windows.erase(window);
    if (listening) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    self->report();
}

void ForeignToplevels::report()
{
    // Between two windows the old one is deactivated in a batch of its own: "nothing" is reported then and the
    // focus waits a moment before believing it.
    for (const auto& [handle, window] : m_windows) {
        if (!window.activated) continue;
        m_focus.focusChanged(window.appID, 0);
        return;
    }
    m_focus.focusCleared();
}

} // namespace horavel
