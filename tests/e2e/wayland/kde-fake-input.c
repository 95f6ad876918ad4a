/* Moves the pointer by a few pixels through KWin's org_kde_kwin_fake_input, as a user's hand would: for tests that
 * need real input on a headless KWin. KWin offers the interface only when its permission checks are off.
 * Exit status: 0 sent, 1 no compositor, 3 the interface is not offered. */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fakeInput;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde-fake-input: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        fprintf(stderr, "kde-fake-input: org_kde_kwin_fake_input is not offered\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "kde-fake-input", "test input");
    org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(3), wl_fixed_from_int(3));
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
