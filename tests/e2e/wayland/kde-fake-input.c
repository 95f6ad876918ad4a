/* Input as a user's hand would give it, through KWin's org_kde_kwin_fake_input: for tests that need real input on a
 * headless KWin. KWin offers the interface only when its permission checks are off.
 *
 *   kde-fake-input                  moves the pointer by a few pixels
 *   kde-fake-input drag X Y DX DY   goes to (X, Y), presses the left button, moves by (DX, DY) in ten steps, releases
 *
 * Exit status: 0 sent, 1 no compositor, 2 usage, 3 the interface (or the version a drag needs) is not offered. */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

enum { leftButton = 0x110 /* BTN_LEFT */, steps = 10, absoluteSince = 3 };

static struct org_kde_kwin_fake_input* fakeInput;
static uint32_t fakeInputVersion;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fakeInputVersion = version < absoluteSince ? version : absoluteSince;
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion);
    }
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

/* Sends what is queued, and gives the clients time to take it, as a hand's movements would. */
static void settle(struct wl_display* display, long ms)
{
    wl_display_roundtrip(display);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, NULL);
}

static void drag(struct wl_display* display, const long v[4])
{
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int((int)v[0]),
                                                    wl_fixed_from_int((int)v[1]));
    settle(display, 300);
    org_kde_kwin_fake_input_button(fakeInput, leftButton, WL_POINTER_BUTTON_STATE_PRESSED);
    settle(display, 200);
    for (int i = 0; i < steps; ++i) {
        org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_double((double)v[2] / steps),
                                               wl_fixed_from_double((double)v[3] / steps));
        settle(display, 50);
    }
    settle(display, 200);
    org_kde_kwin_fake_input_button(fakeInput, leftButton, WL_POINTER_BUTTON_STATE_RELEASED);
    settle(display, 200);
}

int main(int argc, char** argv)
{
    const int dragging = argc == 6 && strcmp(argv[1], "drag") == 0;
    if (argc != 1 && !dragging) {
        fprintf(stderr, "usage: kde-fake-input [drag X Y DX DY]\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kde-fake-input: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!fakeInput || (dragging && fakeInputVersion < absoluteSince)) {
        fprintf(stderr, "kde-fake-input: org_kde_kwin_fake_input (version %d) is not offered\n",
                dragging ? absoluteSince : 1);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "kde-fake-input", "test input");
    if (dragging) {
        long v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = strtol(argv[i + 2], NULL, 10);
        drag(display, v);
    } else {
        org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(3), wl_fixed_from_int(3));
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
