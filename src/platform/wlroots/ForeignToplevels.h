#pragma once

#include <QString>
#include <map>

struct wl_array;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_handle_v1_listener;

namespace horavel {

class WaylandFocus;

// The compositor's list of toplevel windows (wlr foreign-toplevel protocol), reduced to the one that is activated.
// Each window's changes arrive as a batch closed by `done`; after each batch the activated window (if any) is told
// to the focus. The protocol carries no process id, so windows are named by app id alone.
class ForeignToplevels {
public:
    explicit ForeignToplevels(WaylandFocus& focus) : m_focus(focus) {}
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // A new window announced by the manager: starts listening to it.
    void add(zwlr_foreign_toplevel_handle_v1* handle);

    // The listener for every handle; its user data is this object.
    static const zwlr_foreign_toplevel_handle_v1_listener& listener();

private:
    struct Window {
        QString appID;
        bool activated = false;
        bool pendingActivated = false;
        bool listening = false; // a handle of the connection (add), not one a test feeds in directly
    };

    static void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*);
    static void onAppID(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appID);
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states);
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    void report();

    WaylandFocus& m_focus;
    std::map<zwlr_foreign_toplevel_handle_v1*, Window> m_windows;
};

} // namespace horavel
